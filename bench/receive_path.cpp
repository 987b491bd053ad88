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

#include "scan/DeviceTable.h"
#include "scan/ScanEngine.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QThread>
#include <QTimer>
#include <QEventLoop>
#include <QUdpSocket>
#include <QVariant>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

const std::string kPrefix = "lvrb" + std::to_string(::getpid());
const std::string kHostNs = kPrefix + "h";
const std::string kDeviceNs = kPrefix + "d";
const char* const kHostIP = "10.78.0.1";
constexpr quint16 kEnginePort = 30718;  // protocol 0
constexpr quint16 kBarePort = 30719;
constexpr quint16 kQtPort = 30720;
constexpr int kReplySize = 239;
constexpr int kBusyMs = 200;
constexpr int kQuietMs = 500;  // a burst has ended when nothing came for this long

bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

bool buildNetwork() {
    return sh("ip netns add " + kHostNs) && sh("ip netns add " + kDeviceNs) &&
           sh("ip link add " + kPrefix + "a type veth peer name " + kPrefix + "b") &&
           sh("ip link set " + kPrefix + "a netns " + kHostNs + " name eth0") &&
           sh("ip link set " + kPrefix + "b netns " + kDeviceNs + " name eth0") &&
           sh("ip -n " + kHostNs + " addr add 10.78.0.1/16 brd + dev eth0") &&
           sh("ip -n " + kDeviceNs + " addr add 10.78.0.2/16 brd + dev eth0") &&
           sh("ip -n " + kHostNs + " link set lo up") && sh("ip -n " + kDeviceNs + " link set lo up") &&
           sh("ip -n " + kHostNs + " link set eth0 up") && sh("ip -n " + kDeviceNs + " link set eth0 up");
}

void removeNetwork() {
    sh("ip netns del " + kHostNs + " 2>/dev/null");
    sh("ip netns del " + kDeviceNs + " 2>/dev/null");
}

bool enter(const std::string& ns) {
    const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    return entered;
}

// Distinct replies: each names its device by its sequence number.
std::vector<QByteArray> burstOf(int count) {
    std::vector<QByteArray> replies;
    replies.reserve(count);
    for (int i = 0; i < count; ++i) {
        QByteArray reply(kReplySize, '\0');
        reply[5] = 0x02;
        const QByteArray name = "device " + QByteArray::number(i);
        reply[26] = static_cast<char>(name.size());
        reply.replace(27, name.size(), name);
        replies.push_back(reply);
    }
    return replies;
}

// The source address of reply `i`: every reply comes from a device of its own,
// as in a real network (rows are kept in order of their address).
in_addr sourceOf(std::size_t i) {
    in_addr a;
    a.s_addr = htonl((10u << 24) | (78u << 16) | static_cast<quint32>(((i / 250 + 1) << 8) | (i % 250 + 1)));
    return a;
}

// Sends the burst from the device namespace on a thread of its own, through a
// raw socket so each reply carries its own source address.
std::thread sendBurst(const std::vector<QByteArray>& replies, quint16 port) {
    return std::thread([&replies, port] {
        if (!enter(kDeviceNs)) std::abort();
        const int fd = ::socket(AF_INET, SOCK_RAW, IPPROTO_RAW);
        if (fd < 0) std::abort();
        sockaddr_in to{};
        to.sin_family = AF_INET;
        ::inet_pton(AF_INET, kHostIP, &to.sin_addr);
        constexpr std::size_t kHeaders = sizeof(iphdr) + sizeof(udphdr);
        std::vector<std::vector<char>> packets(replies.size(), std::vector<char>(kHeaders + kReplySize));
        for (std::size_t i = 0; i < replies.size(); ++i) {
            auto* ip = reinterpret_cast<iphdr*>(packets[i].data());
            ip->version = 4;
            ip->ihl = 5;
            ip->ttl = 64;
            ip->protocol = IPPROTO_UDP;
            ip->saddr = sourceOf(i).s_addr;
            ip->daddr = to.sin_addr.s_addr;  // length, id and checksum: filled in by the system
            auto* udp = reinterpret_cast<udphdr*>(packets[i].data() + sizeof(iphdr));
            udp->source = htons(30718);
            udp->dest = htons(port);
            udp->len = htons(sizeof(udphdr) + kReplySize);
            udp->check = 0;  // none
            std::memcpy(packets[i].data() + kHeaders, replies[i].constData(), kReplySize);
        }
        constexpr std::size_t kBatch = 64;
        std::vector<mmsghdr> messages(kBatch);
        std::vector<iovec> iovs(kBatch);
        for (std::size_t sent = 0; sent < packets.size();) {
            const std::size_t n = std::min(kBatch, packets.size() - sent);
            for (std::size_t i = 0; i < n; ++i) {
                iovs[i] = {packets[sent + i].data(), packets[sent + i].size()};
                messages[i].msg_hdr = msghdr{};
                messages[i].msg_hdr.msg_name = &to;
                messages[i].msg_hdr.msg_namelen = sizeof to;
                messages[i].msg_hdr.msg_iov = &iovs[i];
                messages[i].msg_hdr.msg_iovlen = 1;
            }
            const int done = ::sendmmsg(fd, messages.data(), static_cast<unsigned>(n), 0);
            if (done > 0) sent += static_cast<std::size_t>(done);
        }
        ::close(fd);
    });
}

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
    const auto replies = burstOf(burst);
    for (auto _ : state) {
        DeviceTable table;
        ScanEngine engine(table);
        engine.startScan(0, QString());
        QElapsedTimer clock;
        clock.start();
        std::thread device = sendBurst(replies, kEnginePort);
        if (busy) QThread::msleep(kBusyMs);
        const qint64 lastChange = waitForQuiet(engine, &ScanEngine::datagramsHandled, clock,
                                               [&] { return table.rowCount() >= burst; });
        const int rows = table.rowCount();
        device.join();
        report(state, burst, {rows, lastChange / 1000.0});
        state.counters["kernel_drops"] = static_cast<double>(engine.receiveStats().kernelDrops);
    }
}

void BareSocket(benchmark::State& state) {
    const int burst = static_cast<int>(state.range(0));
    const bool busy = state.range(1) != 0;
    const auto replies = burstOf(burst);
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
        std::thread device = sendBurst(replies, kBarePort);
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
    const auto replies = burstOf(burst);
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
        std::thread device = sendBurst(replies, kQtPort);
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
    removeNetwork();
    if (!buildNetwork() || !enter(kHostNs)) {
        std::fprintf(stderr, "could not build the namespaces\n");
        removeNetwork();
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    removeNetwork();
    return 0;
}
