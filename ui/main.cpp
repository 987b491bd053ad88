// multi-lumivesta: finds the audio and audio-over-IP devices on the local network.
// With --from URL (see WindowSites.h) it also lists every site a broker holds.

#include "ui/Application.h"
#include "ui/ErrorBox.h"
#include "ui/Program.h"

#include <cstdio>

int main(int argc, char** argv) {
    Application application(argc, argv);
    MainWindowDependencies machine = thisMachine();
    const SitesArguments sites = sitesFromArguments(QCoreApplication::arguments());
    if (!sites.problem.isEmpty()) {
        std::fprintf(stderr, "multi-lumivesta: %s\n", qPrintable(sites.problem));
        ShowException(sites.problem);
        return 2;
    }
    if (sites.access && !sites.access->url.tls && !sites.access->url.isLoopback())
        std::fprintf(stderr, "multi-lumivesta: warning: %s is not encrypted: the password and every device cross the "
                             "network in the clear\n", qPrintable(sites.access->url.text()));
    machine.sitesAtStart = sites.access;
    return runProgram(machine);
}
