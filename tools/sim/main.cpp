// lumivesta-sim: plays network devices of the eight scan protocols, for tests,
// benchmarks and trying the scanner without hardware.

#include "tools/sim/SimConfig.h"
#include "tools/sim/Simulator.h"

#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
    const sim::ParseResult parsed = sim::parseArguments(arguments);
    if (!parsed.config) {
        if (parsed.error == u"version") {
            std::printf("lumivesta-sim %s\n", LUMIVESTA_VERSION);
            return 0;
        }
        const bool help = parsed.error == u"help";
        if (!help) std::fprintf(stderr, "lumivesta-sim: %s\n", qPrintable(parsed.error));
        std::fputs(qPrintable(sim::usage()), help ? stdout : stderr);
        return help ? 0 : 2;
    }
    sim::Simulator simulator(*parsed.config);
    if (!simulator.open()) return 1;
    return simulator.run();
}
