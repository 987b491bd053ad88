// multi-lumivesta: finds the audio and audio-over-IP devices on the local network.

#include "scan/DeviceTable.h"
#include "scan/LocalAddresses.h"
#include "scan/ScanEngine.h"
#include "ui/Application.h"
#include "ui/Program.h"

int main(int argc, char** argv) {
    Application application(argc, argv);
    MainFormDependencies machine;
    machine.localAddresses = LocalAddresses;
    machine.localIP = LocalIP;
    machine.primaryLanguage = userPrimaryLanguage;
    machine.makeScanner = [](DeviceTable& table) -> std::unique_ptr<ScanControl> {
        return std::make_unique<ScanEngine>(table);
    };
    machine.makePlatform = createPlatform;
    return runProgram(machine);
}
