// The device table's bound under a flood: one host sending IP Audio Module
// replies of distinct names as fast as they come, ten times as many as the
// bound. Each reply is a decoder's row change applied as the scan engine
// applies it (rows held for a turn of 1,000 replies). The bounded table
// (bound 20,000) is measured at the bound and at the end of the flood;
// against it, the same flood into a table whose bound is the flood's size,
// which grows as the table did before it had a bound. Each runs in a forked
// child of its own, twice, alternated.
//
//   build/release/bench/row_bound_bench [bound]

#include "ResidentMemory.h"
#include "table/DeviceTable.h"

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kFloodTimesBound = 10;
constexpr int kRepliesPerTurn = 1000;

// Resident growth at the bound and at the end of the flood, and the rows and
// rows not listed at the end.
using Figures = long[4];

void flood(int maxRows, int bound, Figures& figures) {
    auto* table = new DeviceTable;  // kept: measured alive
    table->setMaxRows(maxRows);
    const long before = residentBytes();
    const int replies = bound * kFloodTimesBound;
    table->holdInsertions();
    for (int i = 0; i < replies; ++i) {
        RowTexts t = rowTexts(i);
        table->apply(RowChange{RowChange::Kind::Append,
                               DeviceRow{std::move(t.ip), std::move(t.hostName), std::move(t.macAddress),
                                         std::move(t.extraInfo)},
                               false});
        if ((i + 1) % kRepliesPerTurn == 0) {
            table->announceInsertions();
            table->holdInsertions();
        }
        if (i + 1 == bound) figures[0] = residentBytes() - before;
    }
    table->announceInsertions();
    figures[1] = residentBytes() - before;
    figures[2] = table->count();
    figures[3] = static_cast<long>(table->rowsNotListed());
}

double megabytes(long bytes) { return static_cast<double>(bytes) / (1 << 20); }

}  // namespace

int main(int argc, char** argv) {
    const int bound = argc > 1 ? std::atoi(argv[1]) : 20000;
    if (bound <= 0 || bound > 10'000'000) {
        std::fprintf(stderr, "usage: row_bound_bench [bound]\n");
        return 2;
    }
    const int replies = bound * kFloodTimesBound;
    std::printf("flood: %d distinct replies, bound %d\n", replies, bound);
    std::printf("%-10s %14s %14s %10s %12s %14s\n", "table", "at bound MB", "at end MB", "end/bound", "rows", "not listed");
    double worstBoundedRatio = 0, unboundedRatio = 0;
    for (int run = 0; run < 2; ++run) {
        for (const bool bounded : {true, false}) {
            Figures figures;
            measureInChild<4>(figures, [&](Figures& f) { flood(bounded ? bound : replies, bound, f); });
            if (figures[0] <= 0 || figures[1] < 0) {
                std::fprintf(stderr, "row_bound_bench: a child failed\n");
                return 1;
            }
            const double ratio = static_cast<double>(figures[1]) / static_cast<double>(figures[0]);
            std::printf("%-10s %14.1f %14.1f %10.2f %12ld %14ld\n", bounded ? "bounded" : "unbounded",
                        megabytes(figures[0]), megabytes(figures[1]), ratio, figures[2], figures[3]);
            if (bounded && ratio > worstBoundedRatio) worstBoundedRatio = ratio;
            if (!bounded) unboundedRatio = ratio;
        }
    }
    std::printf("resident at the end / at the bound: bounded %.2f (goal: at most 1.10), unbounded %.2f\n",
                worstBoundedRatio, unboundedRatio);
    return 0;
}
