/*
 * Hands the main window the real machine's address list, language, scan engine and platform as
 * callables, then builds that window and runs the event loop, passing an exception on the way to
 * ShowCurrentException.
 */
#include "ui/Program.h"

#include "table/DeviceTable.h"
#include "scan/LocalAddresses.h"
#include "scan/ScanEngine.h"
#include "ui/ErrorBox.h"
#include "ui/Platform.h"
#include "ui/Style.h"

#include <QApplication>

#include <memory>

MainWindowDependencies thisMachine() {
    MainWindowDependencies machine;
    machine.localAddresses = LocalInterfaceAddresses;
    // The first address the interface list shows.
    machine.localIP = [] {
        const QList<InterfaceAddress> addresses = LocalInterfaceAddresses();
        return addresses.isEmpty() ? QString() : addresses.first().address;
    };
    machine.primaryLanguage = userPrimaryLanguage;
    machine.makeScanner = [](DeviceTable& table) -> std::unique_ptr<ScanControl> {
        return std::make_unique<ScanEngine>(table);
    };
    machine.makePlatform = createPlatform;
    return machine;
}

int runProgram(const MainWindowDependencies& dependencies, const QString& styleName) {
    try {
        // Owned inside the try block, so the window is already destroyed when the handler runs,
        // and also before the function returns.
        auto mainWindow = std::make_unique<MainWindow>(dependencies);
        TrySetStyle(styleName);
        mainWindow->show();
        QApplication::exec();
    } catch (...) {
        ShowCurrentException();
    }
    return 0;
}
