#pragma once
// What the memory benchmarks share: the resident set of this process, the
// texts of a typical row, and a measurement in a forked child, so that one
// measurement never inherits another's freed memory.

#include <QString>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

inline long residentBytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// The texts of row `i`, made afresh for each row as a decoder makes them.
struct RowTexts {
    QString ip, hostName, macAddress, extraInfo;
};

inline RowTexts rowTexts(int i) {
    const QString ip = QStringLiteral("10.%1.%2.%3").arg((i >> 16) & 255).arg((i >> 8) & 255).arg(i & 255);
    const QString mac = QStringLiteral("00-1D-C1-%1-%2-%3")
                            .arg((i >> 16) & 255, 2, 16, QLatin1Char('0'))
                            .arg((i >> 8) & 255, 2, 16, QLatin1Char('0'))
                            .arg(i & 255, 2, 16, QLatin1Char('0'))
                            .toUpper();
    return {ip, QStringLiteral("Stage box %1").arg(i), mac, QStringLiteral("Firm:01.0a Rev:2 Ch:%1").arg(i % 64)};
}

// Runs `measure` in a child and returns the figures it wrote (each -1 when
// the child failed).
template <std::size_t N>
void measureInChild(long (&figures)[N], const std::function<void(long (&)[N])>& measure) {
    for (long& figure : figures) figure = -1;
    int channel[2];
    if (::pipe(channel) != 0) std::exit(1);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        long measured[N];
        measure(measured);
        if (::write(channel[1], measured, sizeof measured) != sizeof measured) ::_exit(1);
        ::_exit(0);
    }
    ::close(channel[1]);
    if (::read(channel[0], figures, sizeof figures) != sizeof figures)
        for (long& figure : figures) figure = -1;
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
}
