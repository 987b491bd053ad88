// The main window under a burst: 20,000 IP Audio Module replies from as many
// devices, decoded by the real decoder into the device table in turns of the
// event loop as the scan engine hands them over (4,096 a turn, announced to the
// views at the end of each turn), with the list
// showing them through its sort/filter model. Side by side in one run: no
// filter, a filter that keeps a tenth of the rows, and that filter with the
// list sorted by host name, and the list held against an inventory of 20,000
// devices of which a tenth are not heard (missing rows) while a tenth of those
// heard are not in it (new rows), checked as the rows come; each with the
// history pane hidden and open (its 20,000 events added in the same turns). For each: the time until every row is listed, the
// longest gap between 5 ms timer ticks on the window's thread (how long the
// window could not answer) and the most processor time the thread spent
// between two ticks (the gap without the time it waited for a core on a busy
// machine). Runs offscreen; no network.
//   build/release/bench/window_filter_bench

#include "protocols/Catalogue.h"
#include "protocols/Decoders.h"
#include "table/DeviceTable.h"
#include "table/TableWriters.h"
#include "scan/ScanEngine.h"
#include "tests/support/Fixtures.h"
#include "ui/Application.h"
#include "ui/DeviceListProxy.h"
#include "ui/HistoryPane.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <cstdio>
#include <random>
#include <time.h>
#include <vector>

namespace {

constexpr int kDevices = 20000;
constexpr int kPerTurn = 4096;  // the engine's hand-over per turn of the event loop
constexpr int kTickMs = 5;

class IdleScanner : public ScanControl {
public:
    void startScan(ScanChoice choice, const QString&) override { choice_ = choice; }
    void probeAgain() override {}
    ScanChoice choice() const override { return choice_; }

private:
    ScanChoice choice_ = ScanChoice::one(0);
};

// Distinct device addresses in an arrival order that is not their order.
std::vector<Datagram> burst() {
    std::vector<Datagram> datagrams;
    datagrams.reserve(kDevices);
    for (int i = 0; i < kDevices; ++i)
        datagrams.push_back(Datagram{fixtures::ipAudioModuleReply(),
                                     QStringLiteral("10.%1.%2.%3").arg(i % 10).arg(i / 250 % 250).arg(i % 250 + 1),
                                     30718});
    std::shuffle(datagrams.begin(), datagrams.end(), std::mt19937(42));
    return datagrams;
}

qint64 threadCpuNanoseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

struct Result {
    double listedMs = 0;
    double longestGapMs = 0;
    double longestBusyMs = 0;
    int listed = 0;
    int total = 0;
    int events = 0;  // in the history pane, as filtered
};

// The burst's devices as an inventory, those of 10.9.* swapped for as many
// that do not answer. The replies share one MAC address: the inventory names
// none, so devices are matched by IP and host name.
QString writeInventory(const std::vector<Datagram>& datagrams, const QTemporaryDir& dir) {
    std::vector<DeviceRow> rows;
    const DecodeFacts facts{protocolRecord(Protocol::IPAudioModule)};
    for (const Datagram& datagram : datagrams) {
        DeviceRow row = decodeIPAudioModuleReply(datagram, facts).row;
        if (row.ip.startsWith(QStringLiteral("10.9."))) row.ip.replace(0, 5, QStringLiteral("10.99."));
        row.macAddress.clear();
        rows.push_back(std::move(row));
    }
    const QString path = dir.filePath(QStringLiteral("inventory.json"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(formatJson(0, protocolLabel(0), QStringLiteral("0.0.0.0"), rows));
    return path;
}

Result run(const std::vector<Datagram>& datagrams, const QString& filter, int sortColumn, bool history,
           const QString& inventory) {
    QTemporaryDir settings;
    MainWindowDependencies machine;
    machine.settingsFile = settings.filePath(QStringLiteral("bench.conf"));
    machine.localAddresses = [] { return QList<InterfaceAddress>{{QStringLiteral("10.20.0.7"), QStringLiteral("eth0")}}; };
    machine.localIP = [] { return QStringLiteral("10.20.0.7"); };
    machine.primaryLanguage = [] { return PrimaryLanguage::English; };
    machine.makeScanner = [](DeviceTable&) -> std::unique_ptr<ScanControl> { return std::make_unique<IdleScanner>(); };
    machine.vendorRegistryDirectory = QString();
    MainWindow window(machine);
    window.show();
    QCoreApplication::processEvents();
    auto* list = window.findChild<QTreeView*>(QStringLiteral("ListView1"));
    window.findChild<QLineEdit*>(QStringLiteral("FilterEdit"))->setText(filter);
    if (sortColumn >= 0) list->header()->setSortIndicator(sortColumn, Qt::AscendingOrder);
    window.events().pane().setShown(history);
    QCoreApplication::processEvents();
    const QAbstractItemModel* events = window.events().pane().view()->model();
    const int expected = int(std::count_if(datagrams.begin(), datagrams.end(),
                                           [&](const Datagram& d) { return d.PeerIP.contains(filter); }));
    int expectedRows = expected;
    if (!inventory.isEmpty()) {
        window.openInventoryFile(inventory);
        expectedRows += kDevices / 10;  // the missing rows
    }

    Result result;
    QElapsedTimer clock;
    qint64 lastTick = 0;
    QTimer ticks;
    qint64 cpuAtTick = threadCpuNanoseconds();
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        result.longestGapMs = std::max(result.longestGapMs, (now - lastTick) / 1e6);
        lastTick = now;
        const qint64 cpu = threadCpuNanoseconds();
        result.longestBusyMs = std::max(result.longestBusyMs, (cpu - cpuAtTick) / 1e6);
        cpuAtTick = cpu;
    });

    std::size_t next = 0;
    QTimer feeder;
    feeder.setSingleShot(true);
    QObject::connect(&feeder, &QTimer::timeout, [&] {
        const std::size_t end = std::min(datagrams.size(), next + kPerTurn);
        // As the engine does: the views hear of one turn's rows at its end.
        window.table().holdInsertions();
        const DecodeFacts facts{protocolRecord(Protocol::IPAudioModule)};
        for (; next < end; ++next) window.table().apply(decodeIPAudioModuleReply(datagrams[next], facts));
        window.table().announceInsertions();
        if (next < datagrams.size()) feeder.start(0);
    });

    clock.start();
    cpuAtTick = threadCpuNanoseconds();
    ticks.start(kTickMs);
    feeder.start(0);
    while (list->model()->rowCount() != expectedRows || next < datagrams.size() || events->rowCount() < expected)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    result.listedMs = clock.nsecsElapsed() / 1e6;
    // Let the view paint what it now lists, still under the tick watch.
    QElapsedTimer settle;
    settle.start();
    while (settle.elapsed() < 200) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    result.listed = list->model()->rowCount();
    result.events = events->rowCount();
    result.total = window.table().count();
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application application(argc, argv);
    const std::vector<Datagram> datagrams = burst();

    struct Case {
        const char* name;
        QString filter;
        int sortColumn;
        bool inventory = false;
    };
    const Case cases[] = {
        {"no filter", QString(), -1},
        {"filter \"10.3.\"", QStringLiteral("10.3."), -1},
        {"filter \"10.3.\", sorted by host name", QStringLiteral("10.3."), DeviceTable::HostNameColumn},
        {"held against an inventory", QString(), -1, true},
    };
    const QTemporaryDir files;
    const QString inventory = writeInventory(datagrams, files);
    std::printf("%d replies in turns of %d, ticks every %d ms\n", kDevices, kPerTurn, kTickMs);
    double reference = 0;
    for (const Case& c : cases) {
        Result pair[2];
        for (const bool history : {false, true}) {
            const Result r = pair[history] = run(datagrams, c.filter, c.sortColumn, history, c.inventory ? inventory : QString());
            if (reference == 0) reference = r.listedMs;
            std::printf("%-40s %-13s listed %5d of %5d rows, %5d events, in %7.1f ms (%.2f x no filter), longest gap "
                        "%6.1f ms (busy %5.1f ms)%s\n",
                        c.name, history ? "history open" : "history shut", r.listed, r.total, r.events, r.listedMs,
                        r.listedMs / reference, r.longestGapMs, r.longestBusyMs, r.longestGapMs > 50 ? "  OVER 50 ms" : "");
            std::fflush(stdout);
        }
        std::printf("%-40s history open / shut: longest gap %.2f, busy %.2f\n", c.name,
                    pair[1].longestGapMs / pair[0].longestGapMs, pair[1].longestBusyMs / pair[0].longestBusyMs);
    }
    return 0;
}
