// Resident memory per row: the device table holding 100,000 IPv4 rows with
// typical texts, against a QStandardItemModel holding the same texts (four
// items a row). Each model is filled in a child process of its own, forked
// from the same state, so neither inherits the other's freed memory; the
// figure is the growth of the child's resident set divided by the rows.
//
//   build/release/bench/memory_bench [rows]

#include "table/DeviceTable.h"

#include <QStandardItemModel>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>

namespace {

long residentBytes() {
    long pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// The texts of row `i`, made afresh for each row as a decoder makes them.
struct RowTexts {
    QString ip, hostName, macAddress, extraInfo;
};

RowTexts rowTexts(int i) {
    const QString ip = QStringLiteral("10.%1.%2.%3").arg((i >> 16) & 255).arg((i >> 8) & 255).arg(i & 255);
    const QString mac = QStringLiteral("00-1D-C1-%1-%2-%3")
                            .arg((i >> 16) & 255, 2, 16, QLatin1Char('0'))
                            .arg((i >> 8) & 255, 2, 16, QLatin1Char('0'))
                            .arg(i & 255, 2, 16, QLatin1Char('0'))
                            .toUpper();
    return {ip, QStringLiteral("Stage box %1").arg(i), mac, QStringLiteral("Firm:01.0a Rev:2 Ch:%1").arg(i % 64)};
}

// Runs `fill` in a child and returns the child's resident growth in bytes.
long measuredInChild(int rows, const std::function<void(int)>& fill) {
    int channel[2];
    if (::pipe(channel) != 0) std::exit(1);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        const long before = residentBytes();
        fill(rows);
        const long growth = residentBytes() - before;
        if (::write(channel[1], &growth, sizeof growth) != sizeof growth) ::_exit(1);
        ::_exit(0);
    }
    ::close(channel[1]);
    long growth = -1;
    if (::read(channel[0], &growth, sizeof growth) != sizeof growth) growth = -1;
    ::close(channel[0]);
    ::waitpid(child, nullptr, 0);
    return growth;
}

void fillDeviceTable(int rows) {
    auto* table = new DeviceTable;  // kept: the child measures it alive, then ends
    for (int i = 0; i < rows; ++i) {
        const RowTexts t = rowTexts(i);
        table->addRow(t.ip, t.hostName, t.macAddress, t.extraInfo);
    }
}

void fillStandardItemModel(int rows) {
    auto* model = new QStandardItemModel(0, 4);
    for (int i = 0; i < rows; ++i) {
        const RowTexts t = rowTexts(i);
        model->appendRow({new QStandardItem(t.ip), new QStandardItem(t.hostName), new QStandardItem(t.macAddress),
                          new QStandardItem(t.extraInfo)});
    }
}

}  // namespace

int main(int argc, char** argv) {
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    if (rows <= 0) {
        std::fprintf(stderr, "usage: memory_bench [rows]\n");
        return 2;
    }
    const long table = measuredInChild(rows, fillDeviceTable);
    const long standard = measuredInChild(rows, fillStandardItemModel);
    if (table < 0 || standard < 0) {
        std::fprintf(stderr, "memory_bench: a child failed\n");
        return 1;
    }
    const double tablePerRow = static_cast<double>(table) / rows;
    const double standardPerRow = static_cast<double>(standard) / rows;
    std::printf("rows: %d\n", rows);
    std::printf("DeviceTable         %8.1f bytes/row resident\n", tablePerRow);
    std::printf("QStandardItemModel  %8.1f bytes/row resident\n", standardPerRow);
    std::printf("ratio DeviceTable / QStandardItemModel = %.2f  (goal: at most 0.50)\n", tablePerRow / standardPerRow);
    return 0;
}
