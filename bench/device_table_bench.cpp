// DeviceTable against a naive table that keeps its rows the simple way: append,
// re-sort everything after each add, and walk the rows for a lookup.

#include "RatioReporter.h"
#include "table/DeviceTable.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

QStringList distinctAddresses(int count) {
    QStringList addresses;
    addresses.reserve(count);
    for (int i = 0; i < count; ++i)
        addresses << QStringLiteral("10.%1.%2.%3").arg((i >> 16) & 255).arg((i >> 8) & 255).arg(i & 255);
    std::mt19937 random(42);
    std::shuffle(addresses.begin(), addresses.end(), random);
    return addresses;
}

class NaiveTable {
public:
    void addRow(const QString& ip, const QString& host, const QString& mac, const QString& extra) {
        rows_.push_back(DeviceRow{ip, host, mac, extra});
        std::stable_sort(rows_.begin(), rows_.end(),
                         [](const DeviceRow& a, const DeviceRow& b) { return ipTextLess(a.ip, b.ip); });
    }
    int findRowByIP(const QString& ip) const {
        for (std::size_t i = 0; i < rows_.size(); ++i)
            if (rows_[i].ip == ip) return static_cast<int>(i);
        return -1;
    }

private:
    std::vector<DeviceRow> rows_;
};

template <typename Table>
void fill(Table& table, const QStringList& addresses) {
    const QString host = QStringLiteral("Device"), mac = QStringLiteral("02-11-22-33-44-55"),
                  extra = QStringLiteral("Firm:01.0a");
    for (const QString& ip : addresses) table.addRow(ip, host, mac, extra);
}

void BM_AddRow(benchmark::State& state) {
    const QStringList addresses = distinctAddresses(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        DeviceTable table;
        fill(table, addresses);
        benchmark::DoNotOptimize(table.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AddRowNaive(benchmark::State& state) {
    const QStringList addresses = distinctAddresses(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        NaiveTable table;
        fill(table, addresses);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Protocol 0 adds a row for every reply, so one address can own many rows.
void BM_AddRowSameAddress(benchmark::State& state) {
    const QStringList addresses(static_cast<qsizetype>(state.range(0)), QStringLiteral("10.0.0.1"));
    for (auto _ : state) {
        DeviceTable table;
        fill(table, addresses);
        benchmark::DoNotOptimize(table.count());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same 1,024 listed addresses, spread over the table, are looked up at
// every table size. Their texts are fresh copies held together, as a decoder's
// text of the datagram in hand is, so the figure is the lookup's own cost and
// not that of fetching 100,000 scattered query strings.
template <typename Table>
void lookups(benchmark::State& state) {
    const QStringList addresses = distinctAddresses(static_cast<int>(state.range(0)));
    Table table;
    fill(table, addresses);
    constexpr qsizetype kQueries = 1024;
    QStringList queries;
    for (qsizetype i = 0; i < kQueries; ++i) {
        const QString& address = addresses[i * addresses.size() / kQueries];
        queries << QString(address.constData(), address.size());
    }
    qsizetype next = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(table.findRowByIP(queries[next]));
        next = (next + 1) % kQueries;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_FindRowByIP(benchmark::State& state) { lookups<DeviceTable>(state); }
void BM_FindRowByIPNaive(benchmark::State& state) { lookups<NaiveTable>(state); }

}  // namespace

BENCHMARK(BM_AddRow)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddRowSameAddress)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AddRowNaive)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_FindRowByIP)->Arg(1000)->Arg(10000)->Arg(100000);
BENCHMARK(BM_FindRowByIPNaive)->Arg(1000)->Arg(10000);

int main(int argc, char** argv) {
    return runBenchmarksWithRatios(argc, argv,
                                   {{"BM_FindRowByIP/100000", "BM_FindRowByIP/1000", "at most 1.5"},
                                    {"BM_AddRowNaive/10000", "BM_AddRow/10000", ""}});
}
