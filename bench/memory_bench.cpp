// Resident memory per row: the device table holding 100,000 IPv4 rows with
// typical texts, against a QStandardItemModel holding the same texts (four
// items a row). Each model is filled in a child process of its own, forked
// from the same state, so neither inherits the other's freed memory; the
// figure is the growth of the child's resident set divided by the rows.
//
//   build/release/bench/memory_bench [rows]

#include "ResidentMemory.h"
#include "table/DeviceTable.h"

#include <QStandardItemModel>

#include <cstdio>
#include <cstdlib>

namespace {

// Runs `fill` in a child and returns the child's resident growth in bytes.
long measuredInChild(int rows, void (*fill)(int)) {
    long growth[1];
    measureInChild<1>(growth, [&](long (&figures)[1]) {
        const long before = residentBytes();
        fill(rows);
        figures[0] = residentBytes() - before;
    });
    return growth[0];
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
