// One scan of every protocol against a scan of each one after the other:
// lumivesta-sim in a device namespace plays 1,000 devices of each protocol,
// each device of a protocol on an address of its own (so 1,000 rows a
// protocol in all), and the scan engine in the host namespace lists them. For
// each way: the rows made, the time to the last row (from the scan's start;
// for the scans of each, summed) and the kernel's drops on the scan's sockets. A way stops when
// every device is listed or after the time limit per scan.
//
//   sudo build/release/bench/all_protocols_bench [time limit in s, default 20]
//
// SAP, sACN and PTP devices send no answer: they announce every half second on their own, so
// their rows come at the pace of the announcements in both ways; the time to
// the last row of the seven protocols that answer is given apart.

#include "Lab.h"
#include "protocols/Catalogue.h"
#include "table/DeviceTable.h"
#include "scan/ScanEngine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ranges>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kDevicesPerProtocol = 1000;

struct Listing {
    int listed = 0;
    double lastMs = 0;         // to the last row
    int answered = 0;          // rows of the protocols that answer a probe (all but SAP)
    double lastAnsweredMs = 0;
    long long kernelDrops = 0;  // datagrams the system dropped at the scan's sockets
};

// Device i sends from 10.79.1.1 + i (a /16).
std::string sourceAddress(int i) {
    const int n = 0x0101 + i;
    return "10.79." + std::to_string(n >> 8) + "." + std::to_string(n & 255);
}

// One scan of `choice` until `expected` rows or the time limit.
Listing scan(lab::Lab& lab, ScanChoice choice, int expected, int limitSeconds) {
    lab.enterHost();
    Listing listing;
    {
        DeviceTable table;
        ScanEngine engine(table);
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        const Clock::time_point start = Clock::now();
        const auto sinceStart = [&start] { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); };
        // New rows come as runs (rowsInserted) or, when a turn brings them in
        // many places, as one list of positions.
        const auto countAnswered = [&](auto positions) {
            const int before = listing.answered;
            for (const int position : positions)
                if (table.rowAt(position).protocol != Protocol::SAP) ++listing.answered;
            if (listing.answered != before) listing.lastAnsweredMs = sinceStart();
        };
        QObject::connect(&table, &QAbstractItemModel::rowsInserted, &loop, [&](const QModelIndex&, int first, int last) {
            countAnswered(std::views::iota(first, last + 1));
        });
        QObject::connect(&table, &DeviceTable::scatteredRowsInserted, &loop,
                         [&](const QList<int>& positions) { countAnswered(positions); });
        QObject::connect(&engine, &ScanEngine::datagramsHandled, &loop, [&] {
            if (table.count() != listing.listed) {
                listing.listed = table.count();
                listing.lastMs = sinceStart();
            }
            if (listing.listed >= expected) loop.quit();
        });
        engine.startScan(choice, QString());
        limit.start(limitSeconds * 1000);
        loop.exec();
        listing.kernelDrops = engine.receiveStats().kernelDrops;
    }
    lab.leaveHost();
    return listing;
}

void print(const char* name, int expected, const Listing& listing) {
    std::printf("  %-24s %5d of %d rows, last after %9.1f ms, kernel drops %lld\n", name, listing.listed, expected,
                listing.lastMs, listing.kernelDrops);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "all_protocols_bench builds network namespaces and needs root\n");
        return 0;
    }
    const int limitSeconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    QCoreApplication application(argc, argv);
    std::string directory = "/tmp/lumivesta-all-bench-XXXXXX";
    if (!::mkdtemp(directory.data())) return 1;

    int status = 0;
    try {
        lab::Lab lab;
        lab.addHost({"10.79.0.1/16"});
        lab.addDevice("sources", "10.79.0.10/16");
        {
            std::ofstream batch(directory + "/addresses");
            for (int i = 0; i < kDevicesPerProtocol; ++i)
                batch << "addr add " << sourceAddress(i) << "/16 brd + dev eth0\n";
        }
        lab.exec("sources", {"ip", "-batch", directory + "/addresses"});
        lab::Process& simulator = lab.start(
            "sources", {LUMIVESTA_SIM_PATH, "--protocol", "all", "--count", std::to_string(kDevicesPerProtocol),
                        "--addresses", sourceAddress(0) + "-" + sourceAddress(kDevicesPerProtocol - 1), "--interval", "0.5"});
        simulator.expectLine("lumivesta-sim ready", std::chrono::seconds(60));

        std::printf("%d devices of each of the %d protocols (time limit %d s a scan):\n", kDevicesPerProtocol,
                    kProtocolCount, limitSeconds);
        const Listing all = scan(lab, ScanChoice::all(), kProtocolCount * kDevicesPerProtocol, limitSeconds);
        print("All protocols, one scan", kProtocolCount * kDevicesPerProtocol, all);
        Listing each;
        for (const int protocol : kProtocolIndexes) {
            const Listing one = scan(lab, ScanChoice::one(protocol), kDevicesPerProtocol, limitSeconds);
            print(qPrintable(protocolLabel(protocol)), kDevicesPerProtocol, one);
            each.listed += one.listed;
            each.lastMs += one.lastMs;
            each.kernelDrops += one.kernelDrops;
            if (!protocolRecord(protocol).probe().isEmpty()) {
                each.answered += one.listed;
                each.lastAnsweredMs += one.lastMs;
            }
        }
        print("a scan each, summed", kProtocolCount * kDevicesPerProtocol, each);
        if (all.lastMs > 0)
            std::printf("  time to the last row: a scan each / one scan = %.2f; rows %d against %d\n",
                        each.lastMs / all.lastMs, each.listed, all.listed);
        if (all.lastAnsweredMs > 0)
            std::printf("  the seven protocols that answer: one scan %d rows, last after %.1f ms; seven scans %d rows, "
                        "%.1f ms summed; ratio %.2f\n",
                        all.answered, all.lastAnsweredMs, each.answered, each.lastAnsweredMs,
                        each.lastAnsweredMs / all.lastAnsweredMs);
    } catch (const lab::LabError& error) {
        std::fprintf(stderr, "all_protocols_bench: %s\n", error.what());
        status = 1;
    }
    std::filesystem::remove_all(directory);
    return status;
}
