// The receive path under a burst of replies: how many of a burst of distinct
// 239-byte IP Audio Module replies become rows, and how fast, with the engine's
// thread idle or busy for 200 ms as the burst starts. Beside it, in the same run
// and with the same buffer, a bare socket read by a plain recv loop, and a
// QUdpSocket read on the engine's thread (the simple design).
//
// Runs as root: it builds two namespaces joined by a veth pair (nothing leaves
// the machine), moves its main thread into the host one, and sends each burst
// from a thread in the device one with sendmmsg, as fast as the system takes it,
// each reply from a source address of its own.

#include "BurstNetwork.h"
#include "table/DeviceTable.h"
#include "scan/ScanEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QThread>
#include <QTimer>
#include <QEventLoop>
#include <QUdpSocket>
#include <QVariant>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr quint16 kEnginePort = 30718;  // protocol 0
constexpr quint16 kBarePort = 30719;
constexpr quint16 kQtPort = 30720;
constexpr int kBusyMs = 200;
constexpr int kQuietMs = 500;  // a burst has ended when nothing came for this long

const burst::Network* network = nullptr;

// Runs the event loop until `done` holds or `signal` of `sender` stayed silent
// for kQuietMs. Returns the time of `clock` at the last emission.
template <typename Sender, typename Signal, typename Done>
qint64 waitForQuiet(Sender& sender, Signal signal, const QElapsedTimer& clock, Done done) {
    QEventLoop loop;
    QTimer quiet;
    quiet.setSingleShot(true);
    quiet.setInterval(kQuietMs);
    qint64 last = clock.elapsed();
    QObject::connect(&quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
    QObject::connect(&sender, signal, &loop, [&] {
        last = clock.elapsed();
        if (done()) loop.quit();
        else quiet.start();
    });
    if (done()) return last;
    quiet.start();
    loop.exec();
    return last;
}

struct Outcome {
    int received = 0;
    double seconds = 0;  // from the start of the burst to the last one taken in
};

void report(benchmark::State& state, int burst, const Outcome& outcome) {
    state.SetIterationTime(outcome.seconds);
    state.counters["received"] = outcome.received;
    state.counters["lost"] = burst - outcome.received;
    state.counters["per_s"] = outcome.seconds > 0 ? outcome.received / outcome.seconds : 0;
}

void ScanEngineRows(benchmark::State& state) {
    const int burst = static_cast<int>(state.range(0));
    const bool busy = state.range(1) != 0;
    const auto replies = burst::ipAudioModuleReplies(burst);
    for (auto _ : state) {
        DeviceTable table;
        ScanEngine engine(table);
        engine.startScan(ScanChoice::fromIndex(0), QString());
        QElapsedTimer clock;
        clock.start();
        std::thread device = network->send(replies, kEnginePort);
        if (busy) QThread::msleep(kBusyMs);
        const qint64 lastChange = waitForQuiet(engine, &ScanEngine::datagramsHandled, clock,
                                               [&] { return table.count() >= burst; });
        const int rows = table.count();
        device.join();
        report(state, burst, {rows, lastChange / 1000.0});
        state.counters["kernel_drops"] = static_cast<double>(engine.receiveStats().kernelDrops);
    }
}

void BareSocket(benchmark::State& state) {
    const int burst = static_cast<int>(state.range(0));
    const bool busy = state.range(1) != 0;
    const auto replies = burst::ipAudioModuleReplies(burst);
    for (auto _ : state) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int buffer = 4 * 1024 * 1024;
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(kBarePort);
        ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
        QElapsedTimer clock;
        clock.start();
        std::thread device = network->send(replies, kBarePort);
        if (busy) QThread::msleep(kBusyMs);
        int received = 0;
        qint64 last = clock.elapsed();
        char data[2048];
        pollfd p{fd, POLLIN, 0};
        while (received < burst && ::poll(&p, 1, kQuietMs) > 0) {
            if (::recv(fd, data, sizeof data, 0) >= 0) ++received;
            last = clock.elapsed();
        }
        device.join();
        ::close(fd);
        report(state, burst, {received, last / 1000.0});
    }
}

void QtSocketOnEngineThread(benchmark::State& state) {
    const int burst = static_cast<int>(state.range(0));
    const bool busy = state.range(1) != 0;
    const auto replies = burst::ipAudioModuleReplies(burst);
    for (auto _ : state) {
        QUdpSocket socket;
        socket.bind(QHostAddress::AnyIPv4, kQtPort, QAbstractSocket::ShareAddress);
        socket.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, QVariant(4 * 1024 * 1024));
        int received = 0;
        QObject::connect(&socket, &QUdpSocket::readyRead, [&] {
            while (socket.hasPendingDatagrams()) {
                socket.receiveDatagram(8192);
                ++received;
            }
        });
        QElapsedTimer clock;
        clock.start();
        std::thread device = network->send(replies, kQtPort);
        if (busy) QThread::msleep(kBusyMs);
        const qint64 last = waitForQuiet(socket, &QUdpSocket::readyRead, clock, [&] { return received >= burst; });
        device.join();
        report(state, burst, {received, last / 1000.0});
    }
}

void arguments(benchmark::internal::Benchmark* b) {
    b->ArgNames({"burst", "busy"});
    for (int burst : {5000, 20000})
        for (int busy : {0, 1}) b->Args({burst, busy});
    b->Iterations(1)->Repetitions(3)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BareSocket)->Apply(arguments);
BENCHMARK(ScanEngineRows)->Apply(arguments);
BENCHMARK(QtSocketOnEngineThread)->Apply(arguments);

}  // namespace

int main(int argc, char** argv) {
    if (::geteuid() != 0) {
        std::fprintf(stderr, "receive_path_bench builds network namespaces and needs root\n");
        return 0;
    }
    QCoreApplication app(argc, argv);
    burst::Network lab;
    if (!lab.ready() || !lab.enterHost()) return 1;
    network = &lab;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
