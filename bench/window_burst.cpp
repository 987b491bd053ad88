// The window under a burst: the real main window (the offscreen platform unless
// QT_QPA_PLATFORM says otherwise) with the real scan engine takes a burst of
// 20,000 distinct IP Audio Module replies, each from an address of its own.
// Beside it, in the same run and the same namespaces, the command-line
// scanner's engine fills its table without a view. Reported for each: the rows
// listed, the time from the burst's start to the last row in the view's model
// (the table, for the headless engine), and the longest gap between the ticks
// of a 5 ms timer on the window's thread, from the burst's start until 300 ms
// after the last row (so the view's layout and paint of the new rows count).
// On a shared machine wall-clock gaps include time the thread was not running
// at all, so the thread's own processor time is reported beside them: the
// main thread's total over the burst, and the most it spent between two ticks.
//
// In the same run, the window lists every site of a big plant: 50 agents x
// 1,000 devices held retained by a Mosquitto of the benchmark's own (TLS, a
// login; in the host namespace, on its loopback) arrive at once as the window
// connects ("Sites..."), measured the same way, from the connection's start
// to the last remote row in the view's model.
//
//   sudo build/release/bench/window_burst_bench [repetitions] [burst] [remote agents x 1,000 devices]

#include "Broker.h"
#include "BurstNetwork.h"
#include "PlantMessages.h"
#include "table/DeviceTable.h"
#include "scan/ScanEngine.h"
#include "ui/Application.h"
#include "ui/DeviceListProxy.h"
#include "ui/MainWindow.h"
#include "ui/Program.h"
#include "ui/WindowSites.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <optional>
#include <vector>

namespace {

constexpr quint16 kIPAudioModulePort = 30718;
constexpr int kTickMs = 5;
constexpr int kQuietMs = 1000;   // the burst has ended when no row came for this long
constexpr int kSettleMs = 300;   // watched after the last row

struct Outcome {
    int rows = 0;
    double milliseconds = 0;      // burst start to the last row
    double longestGapMs = 0;      // between two ticks of the 5 ms timer
    double threadCpuMs = 0;       // the main thread's processor time, burst start to the last row
    double longestBusyMs = 0;     // the most processor time it spent between two ticks
    qint64 kernelDrops = 0;       // replies the system dropped before the engine read them
};

qint64 threadCpuNanoseconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// The 5 ms timer on the window's thread and the longest gaps between its
// ticks, in wall-clock and in the thread's processor time, from start().
struct TickWatch {
    QElapsedTimer clock;
    qint64 lastTick = 0, longestGap = 0;
    qint64 cpuAtStart = threadCpuNanoseconds();
    qint64 cpuAtTick = cpuAtStart, longestBusy = 0;
    QTimer ticker;
    std::function<void(qint64 now, qint64 cpu)> onTick;

    TickWatch() {
        ticker.setTimerType(Qt::PreciseTimer);
        ticker.setInterval(kTickMs);
        QObject::connect(&ticker, &QTimer::timeout, [this] {
            const qint64 now = clock.nsecsElapsed();
            longestGap = std::max(longestGap, now - lastTick);
            lastTick = now;
            const qint64 cpu = threadCpuNanoseconds();
            longestBusy = std::max(longestBusy, cpu - cpuAtTick);
            cpuAtTick = cpu;
            if (onTick) onTick(now, cpu);
        });
    }
    void start() {
        clock.start();
        ticker.start();
    }
};

// Sends the burst and runs the event loop until `rows()` holds all of it or no
// batch came for kQuietMs, then kSettleMs more.
Outcome measure(ScanEngine& engine, const burst::Network& network, const std::vector<QByteArray>& replies,
                const std::function<int()>& rows) {
    const int wanted = static_cast<int>(replies.size());
    TickWatch watch;
    QElapsedTimer& clock = watch.clock;
    qint64 lastRow = 0, cpuAtLastRow = watch.cpuAtStart;

    QEventLoop loop;
    QTimer quiet;
    quiet.setSingleShot(true);
    quiet.setInterval(kQuietMs);
    QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    int listed = rows();
    QObject::connect(&engine, &ScanEngine::datagramsHandled, &loop, [&] {
        const int now = rows();
        if (now != listed) {
            lastRow = clock.nsecsElapsed();
            cpuAtLastRow = threadCpuNanoseconds();
        }
        listed = now;
        if (listed >= wanted) loop.quit();
        else quiet.start();
    });

    watch.start();
    quiet.start();
    std::thread device = network.send(replies, kIPAudioModulePort);
    loop.exec();
    device.join();
    QTest::qWait(kSettleMs);
    return {rows(), lastRow / 1e6, watch.longestGap / 1e6, (cpuAtLastRow - watch.cpuAtStart) / 1e6,
            watch.longestBusy / 1e6, engine.receiveStats().kernelDrops};
}

// Connects the window to the broker and runs the event loop until the view's
// model holds `wanted` remote rows or none came for kQuietMs, then kSettleMs more.
Outcome remoteRows(const BrokerAccess& access, int wanted) {
    MainWindow window(thisMachine());
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "the window was not exposed\n");
    QTest::qWait(100);
    const QAbstractItemModel& model = window.listModel();
    const int local = model.rowCount();
    TickWatch watch;
    qint64 lastRow = 0, cpuAtLastRow = watch.cpuAtStart;
    int listed = 0;
    QEventLoop loop;
    QTimer quiet;
    quiet.setSingleShot(true);
    quiet.setInterval(kQuietMs * 5);  // the broker's TLS handshake comes first
    QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    watch.onTick = [&](qint64 now, qint64 cpu) {
        if (const int rows = model.rowCount() - local; rows != listed) {
            listed = rows;
            lastRow = now;
            cpuAtLastRow = cpu;
            quiet.start(kQuietMs);
        }
        if (listed >= wanted) loop.quit();
    };
    watch.start();
    quiet.start();
    window.sites().connectTo(access);
    loop.exec();
    QTest::qWait(kSettleMs);
    return {model.rowCount() - local, lastRow / 1e6, watch.longestGap / 1e6, (cpuAtLastRow - watch.cpuAtStart) / 1e6,
            watch.longestBusy / 1e6, 0};
}

Outcome headlessEngine(const burst::Network& network, const std::vector<QByteArray>& replies) {
    DeviceTable table;
    ScanEngine engine(table);
    engine.startScan(ScanChoice::fromIndex(0), QString());  // as the command-line scanner does by default
    return measure(engine, network, replies, [&] { return table.count(); });
}

Outcome mainWindow(const burst::Network& network, const std::vector<QByteArray>& replies) {
    MainWindow window(thisMachine());  // starts its first scan (protocol 0) as it opens
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) std::fprintf(stderr, "the window was not exposed\n");
    QTest::qWait(100);
    auto* engine = dynamic_cast<ScanEngine*>(&window.scanner());
    if (!engine) std::abort();
    QAbstractItemModel* model = &window.listModel();
    return measure(*engine, network, replies, [model] { return model->rowCount(); });
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void print(const char* name, const Outcome& o) {
    std::printf("  %-16s %6d rows  %7.1f ms to the last (thread cpu %6.1f ms)  longest tick gap %6.1f ms "
                "(busy %5.1f ms)  kernel drops %lld\n",
                name, o.rows, o.milliseconds, o.threadCpuMs, o.longestGapMs, o.longestBusyMs,
                static_cast<long long>(o.kernelDrops));
}

}  // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "window_burst_bench builds network namespaces and needs root\n");
        return 0;
    }
    const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const int burstSize = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20000;
    const int remoteAgents = argc > 3 ? std::max(0, std::atoi(argv[3])) : 50;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");

    // The main thread enters the host namespace before any socket or thread exists.
    burst::Network network;
    if (!network.ready() || !network.enterHost()) return 1;
    Application application(argc, argv);
    const std::vector<QByteArray> replies = burst::ipAudioModuleReplies(burstSize);

    // The plant's broker, started from the host namespace: it listens on that loopback.
    const broker::Account viewer{"viewer", "viewer-pw"}, plant{"plant", "plant-pw"};
    std::optional<broker::Broker> mqtt;
    BrokerAccess access;
    std::vector<broker::PlantAgent> agents;
    for (int a = 0; a < remoteAgents; ++a)
        agents.push_back({QStringLiteral("site%1").arg(a / 10), QStringLiteral("agent%1").arg(a), 1000});
    const int remoteWanted = remoteAgents * 1000;
    if (remoteAgents > 0) {
        mqtt.emplace(broker::BrokerOptions{.accounts = {viewer, plant}, .extra = "max_queued_messages 200000"});
        const broker::Outcome published = broker::Client(*mqtt, {plant.user, plant.password})
                                              .publishRetained(broker::plantMessages(QStringLiteral("lumivesta/v1"), agents));
        if (published.exitCode != 0) {
            std::fprintf(stderr, "publishing the plant failed: %s\n", published.output.c_str());
            return 1;
        }
        access.url = std::get<BrokerUrl>(parseBrokerUrl(QString::fromStdString(mqtt->url("lumivesta/v1", viewer.user))));
        access.password = QByteArray::fromStdString(viewer.password);
        access.caFile = QString::fromStdString(mqtt->authorityFile());
    }

    std::vector<double> headlessMs, windowMs, windowGaps, headlessGaps, headlessCpu, windowCpu, windowBusy;
    std::vector<double> remoteMs, remoteGaps, remoteCpu, remoteBusy;
    int fewestHeadless = burstSize, fewestWindow = burstSize, fewestRemote = remoteWanted;
    std::printf("burst of %d replies, %d repetitions, platform %s\n", burstSize, repetitions,
                qPrintable(QGuiApplication::platformName()));
    for (int r = 0; r < repetitions; ++r) {
        std::printf("repetition %d\n", r + 1);
        const Outcome headless = headlessEngine(network, replies);
        print("headless engine", headless);
        const Outcome window = mainWindow(network, replies);
        print("main window", window);
        if (remoteAgents > 0) {
            const Outcome remote = remoteRows(access, remoteWanted);
            print("remote rows", remote);
            remoteMs.push_back(remote.milliseconds);
            remoteGaps.push_back(remote.longestGapMs);
            remoteCpu.push_back(remote.threadCpuMs);
            remoteBusy.push_back(remote.longestBusyMs);
            fewestRemote = std::min(fewestRemote, remote.rows);
        }
        std::fflush(stdout);
        headlessMs.push_back(headless.milliseconds);
        headlessGaps.push_back(headless.longestGapMs);
        windowMs.push_back(window.milliseconds);
        windowGaps.push_back(window.longestGapMs);
        headlessCpu.push_back(headless.threadCpuMs);
        windowCpu.push_back(window.threadCpuMs);
        windowBusy.push_back(window.longestBusyMs);
        fewestHeadless = std::min(fewestHeadless, headless.rows);
        fewestWindow = std::min(fewestWindow, window.rows);
    }
    const double longestWindowGap = *std::max_element(windowGaps.begin(), windowGaps.end());
    std::printf("\nmedians over %d repetitions:\n", repetitions);
    std::printf("  headless engine  %8.1f ms, fewest rows %d, longest tick gap %.1f ms\n", median(headlessMs),
                fewestHeadless, *std::max_element(headlessGaps.begin(), headlessGaps.end()));
    std::printf("  main window      %8.1f ms, fewest rows %d, longest tick gap %.1f ms (median %.1f)\n",
                median(windowMs), fewestWindow, longestWindowGap, median(windowGaps));
    std::printf("  main thread cpu: headless %.1f ms, window %.1f ms; window's longest busy stretch %.1f ms\n",
                median(headlessCpu), median(windowCpu), *std::max_element(windowBusy.begin(), windowBusy.end()));
    if (remoteAgents > 0)
        std::printf("  remote rows      %8.1f ms, fewest rows %d of %d, longest tick gap %.1f ms (median %.1f); "
                    "thread cpu %.1f ms, longest busy stretch %.1f ms  (goal: no gap over 50 ms)\n",
                    median(remoteMs), fewestRemote, remoteWanted, *std::max_element(remoteGaps.begin(), remoteGaps.end()),
                    median(remoteGaps), median(remoteCpu), *std::max_element(remoteBusy.begin(), remoteBusy.end()));
    std::printf("ratio window / headless = %.2f (thread cpu %.2f)  (goal: at most 1.5; all %d listed; no gap over 50 ms)\n",
                median(windowMs) / median(headlessMs), median(windowCpu) / median(headlessCpu), burstSize);
    return 0;
}
