// The scan engine on a private LAN: a host namespace with two interfaces and no
// default route (the usual isolated audio network), one device on each segment.

#include "LabTest.h"

#include "scan/DeviceTable.h"
#include "scan/ProtocolTable.h"
#include "scan/ScanEngine.h"
#include "scan/UdpReceiver.h"
#include "tests/support/PortRefusal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const char* const kHostA = "10.77.1.1";
const char* const kHostB = "10.77.2.1";
const char* const kDeviceA = "10.77.1.10";
const char* const kDeviceB = "10.77.2.10";

// A listener for a datagram that must come exactly once: it waits long for the
// first (the engine starts after the listener) and ends a second after the last.
const lab::UdpListen kOnce{.timeoutSeconds = 15, .settleSeconds = 1.0};

Bytes bytes(const QByteArray& b) { return Bytes(b.begin(), b.end()); }

// An IP Audio Module reply naming the device `name`.
QByteArray moduleReply(const QByteArray& name) {
    // The fixed part is 27 zero bytes. Byte 26 holds the length of the name that follows, so a
    // name may have at most 255 bytes: "b" gives 28 bytes with byte 26 set to 1.
    QByteArray reply(27, '\0');
    reply[5] = 0x02;  // MAC 02-...
    reply[26] = static_cast<char>(name.size());
    return reply + name;
}

// Runs the engine thread's event loop until `done` holds or `timeout` passes.
template <typename Predicate>
bool pumpUntil(Predicate done, std::chrono::milliseconds timeout = 15s) {
    QElapsedTimer timer;
    timer.start();
    // The condition is tested before the clock, so one that already holds returns true without
    // running any event. A condition met in the last round still counts, because it is tested
    // again before the timeout.
    while (!done()) {
        if (timer.elapsed() > timeout.count()) return false;
        // processEvents returns at once when nothing is pending, so the short sleep below keeps
        // the loop from using a whole core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

// The condition never holds, so the timeout becomes the duration. Tests call this after a count is
// reached, to give a surplus datagram time to show up.
void pumpFor(std::chrono::milliseconds time) {
    pumpUntil([] { return false; }, time);
}

// Duplicates are kept, so two rows from one device give its address twice.
QStringList rowIPs(const DeviceTable& table) {
    QStringList ips;
    for (int i = 0; i < table.RowCount(); ++i) ips << table.RowAt(i).ip;
    return ips;
}

// Sends datagrams from a device's namespace without a process per burst: a
// thread enters the namespace and sends with a plain socket.
void sendFromDevice(lab::Lab& lab, const std::string& device, const char* to, quint16 port,
                    const std::vector<QByteArray>& payloads) {
    // setns changes the network namespace of the calling thread only, so a thread of its own
    // leaves the test thread, and the engine made there, in the host namespace. A failed ASSERT in
    // here ends just this lambda; the test itself carries on.
    std::thread sender([&] {
        // Named network namespaces are files under /run/netns, and setns takes a descriptor of
        // such a file.
        const int ns = ::open(("/run/netns/" + lab.ns(device)).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(ns, 0);
        ASSERT_EQ(::setns(ns, CLONE_NEWNET), 0);
        ::close(ns);
        // A socket belongs to the namespace its thread is in when it is created, so this must come
        // after setns.
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
        sockaddr_in destination{};
        destination.sin_family = AF_INET;
        destination.sin_port = htons(port);
        ::inet_pton(AF_INET, to, &destination.sin_addr);
        // Each payload is one datagram. An empty one is sent too, and its expected result is then
        // 0.
        for (const QByteArray& payload : payloads)
            EXPECT_EQ(::sendto(fd, payload.constData(), payload.size(), 0, reinterpret_cast<sockaddr*>(&destination),
                               sizeof destination),
                      payload.size());
        ::close(fd);
    });
    // The lambda holds references to the arguments, so they must outlive the thread. After the
    // join the whole burst has been handed to the kernel.
    sender.join();
}

// Each test gets a fresh network, an empty table and no engine yet. The engine writes into the
// table, so the table is declared before it and outlives it.
class ScanEngineNetworkTest : public testing::Test {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        lab.emplace();
        // The order of these addresses gives the interface numbers that addDevice takes below: 0
        // is segment A, 1 is segment B.
        lab->addHost({std::string(kHostA) + "/24", std::string(kHostB) + "/24"}, false);
        lab->addDevice("a", std::string(kDeviceA) + "/24", 0);
        lab->addDevice("b", std::string(kDeviceB) + "/24", 1);
    }
    // The engine lives in the host namespace: it is made after entering it.
    ScanEngine& engine() {
        // Made on first use, so a test can start listeners before it. Some tests call engine() on
        // a line of its own just to enter the host namespace before they open sockets or change
        // links.
        if (!engine_) {
            lab->enterHost();
            engine_ = std::make_unique<ScanEngine>(table);
        }
        return *engine_;
    }
    // Closes the engine's sockets and ends its work while the lab and the table still exist.
    void TearDown() override { engine_.reset(); }

    std::optional<lab::Lab> lab;
    DeviceTable table;
    std::unique_ptr<ScanEngine> engine_;
};

// One engine runs the three protocols in turn, so the change from one endpoint to the next is
// covered as well.
TEST_F(ScanEngineNetworkTest, TheBroadcastProbeLeavesOnceThroughEveryInterface) {
    for (int protocol : {Protocol::IPAudioModule, Protocol::Tavelorn, Protocol::ArtNet}) {
        SCOPED_TRACE(protocol);
        const quint16 port = protocolPort(protocol);
        // Both listeners must be up before the scan starts, since the probe goes out once and is
        // not repeated for a late listener.
        auto& atA = lab->udpListen("a", port, kOnce);
        auto& atB = lab->udpListen("b", port, kOnce);
        engine().startScan(protocol, QString());
        EXPECT_TRUE(engine().udpEndpointOpen());
        const Bytes probe = bytes(buildProbe(protocol).toQByteArray());
        // Pairs each device with the host's address on the same segment. The probe must carry the
        // address of the interface it left through, not one address for both.
        for (auto [listener, from] : {std::pair{&atA, kHostA}, std::pair{&atB, kHostB}}) {
            // Exactly one is demanded: a second copy through the same interface fails just as a
            // missing one does.
            const auto got = listener->received();
            ASSERT_EQ(got.size(), 1u) << "at the device of " << from;
            EXPECT_EQ(got[0].bytes, probe);
            EXPECT_EQ(got[0].fromIP, from);
            // Sent from the protocol's own port, so a device that answers to the source port
            // reaches the open endpoint.
            EXPECT_EQ(got[0].fromPort, port);
            EXPECT_EQ(got[0].toIP, "255.255.255.255");
        }
    }
}

TEST_F(ScanEngineNetworkTest, TheMulticastProbeLeavesOnceThroughEveryInterfaceFromTheReceiversPort) {
    // LiveWire is the row where the two ports differ: the probe goes to 4000 but leaves from 4001,
    // where the receiver listens. In the others both are 5353.
    const struct {
        int protocol;
        const char* group;
        quint16 to;
        quint16 from;
    } cases[] = {
        {Protocol::NDI, "224.0.0.251", 5353, 5353},
        {Protocol::DanteController, "224.0.0.251", 5353, 5353},
        {Protocol::DanteDevice, "224.0.0.251", 5353, 5353},
        {Protocol::LiveWire, "239.192.255.3", 4000, 4001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        auto& atA = lab->udpListen("a", c.to, {.group = c.group, .timeoutSeconds = kOnce.timeoutSeconds, .settleSeconds = kOnce.settleSeconds});
        auto& atB = lab->udpListen("b", c.to, {.group = c.group, .timeoutSeconds = kOnce.timeoutSeconds, .settleSeconds = kOnce.settleSeconds});
        engine().startScan(c.protocol, QString());
        // Multicast protocols use the receiver alone; the broadcast endpoint stays closed.
        EXPECT_FALSE(engine().udpEndpointOpen());
        EXPECT_TRUE(engine().multicastReceiverOpen());
        const Bytes probe = bytes(buildProbe(c.protocol).toQByteArray());
        for (auto [listener, from] : {std::pair{&atA, kHostA}, std::pair{&atB, kHostB}}) {
            const auto got = listener->received();
            ASSERT_EQ(got.size(), 1u) << "at the device of " << from;
            EXPECT_EQ(got[0].bytes, probe);
            EXPECT_EQ(got[0].fromIP, from);
            EXPECT_EQ(got[0].fromPort, c.from);
            EXPECT_EQ(got[0].toIP, c.group);
        }
    }
}

TEST_F(ScanEngineNetworkTest, TheMulticastReceiverSharesPort5353WithAResponderOnTheSameHost) {
    // Enters the host namespace first. A socket opened before this would not compete with the
    // engine for the port.
    engine();
    // Bound the way avahi-daemon binds: both reuse options, the group joined.
    const int responder = ::socket(AF_INET, SOCK_DGRAM, 0);
    const int one = 1;
    ::setsockopt(responder, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    ::setsockopt(responder, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(5353);
    ASSERT_EQ(::bind(responder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    // The interface is chosen by its address, so the responder joins on segment A, where the
    // datagram below arrives.
    ip_mreqn join{};
    ::inet_pton(AF_INET, "224.0.0.251", &join.imr_multiaddr);
    ::inet_pton(AF_INET, kHostA, &join.imr_address);
    ASSERT_EQ(::setsockopt(responder, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join), 0);

    EXPECT_NO_THROW(engine().startScan(Protocol::NDI, QString()));
    EXPECT_TRUE(engine().multicastReceiverOpen());
    // A multicast datagram is delivered to every socket that shares the port and has joined, so
    // the responder must not take it away from the engine.
    sendFromDevice(*lab, "a", "224.0.0.251", 5353, {QByteArray("mdns traffic")});
    EXPECT_TRUE(pumpUntil([&] { return engine().receiveStats().datagramsHandled == 1; }));
    ::close(responder);
}

TEST_F(ScanEngineNetworkTest, AScanOfTheSameGroupKeepsTheReceiverAndJoinsInterfacesThatCameUp) {
    engine();
    // With eth1 down, the first scan can join the group on eth0 only.
    lab->exec("host", {"ip", "link", "set", "eth1", "down"});
    engine().startScan(Protocol::NDI, QString());
    // The link comes up without the engine being told, so nothing has joined on eth1 until the
    // next scan.
    lab->exec("host", {"ip", "link", "set", "eth1", "up"});
    sendFromDevice(*lab, "a", "224.0.0.251", 5353, {QByteArray("before")});
    ASSERT_TRUE(pumpUntil([&] { return engine().receiveStats().datagramsHandled == 1; }));

    // Same group and port as NDI, so the open receiver can be kept; only the missing interface has
    // to be joined.
    engine().startScan(Protocol::DanteController, QString());
    EXPECT_TRUE(engine().multicastReceiverOpen());
    sendFromDevice(*lab, "b", "224.0.0.251", 5353, {QByteArray("on the new interface")});
    // One datagram came before this scan and one after it. A total of 2 needs the new join and
    // also a count that carries on from the earlier scan.
    EXPECT_TRUE(pumpUntil([&] { return engine().receiveStats().datagramsHandled == 2; }));
}

TEST_F(ScanEngineNetworkTest, SAPSendsNothingAndListensOnItsGroupOnEveryInterface) {
    // Without a datagram the listener waits its full second, so the empty result below covers the
    // time in which a probe would have been sent.
    auto& atA = lab->udpListen("a", 9875, {.group = "239.255.255.255", .timeoutSeconds = 1.0});
    engine().startScan(Protocol::SAP, QString());
    EXPECT_TRUE(atA.received().empty());

    // Announcements from both segments reach the receiver; an empty one does not.
    sendFromDevice(*lab, "a", "239.255.255.255", 9875, {QByteArray(), QByteArray("announcement a")});
    sendFromDevice(*lab, "b", "239.255.255.255", 9875, {QByteArray("announcement b")});
    EXPECT_TRUE(pumpUntil([&] { return engine().receiveStats().datagramsHandled == 2; }));
    // pumpUntil returns the moment the count is 2, so a third datagram could still be on its way.
    // The count is read again after this pause.
    pumpFor(200ms);
    EXPECT_EQ(engine().receiveStats().datagramsHandled, 2);
}

TEST_F(ScanEngineNetworkTest, RepliesByUnicastAndByBroadcastBecomeRows) {
    // Device A answers the sender directly, device B answers to the broadcast address. The
    // endpoint has to take in both.
    lab->udpListen("a", 30718, {.count = 1, .timeoutSeconds = 15, .reply = bytes(moduleReply("unicast"))});
    lab->udpListen("b", 30718,
                   {.count = 1, .timeoutSeconds = 15, .reply = bytes(moduleReply("broadcast")), .replyTo = "255.255.255.255:30718"});
    engine().startScan(Protocol::IPAudioModule, QString());
    ASSERT_TRUE(pumpUntil([&] { return table.RowCount() == 2; })) << rowIPs(table).join(' ').toStdString();
    // Address A is expected first whichever reply arrives first.
    EXPECT_EQ(rowIPs(table), (QStringList{kDeviceA, kDeviceB}));
    EXPECT_EQ(table.RowAt(0).hostName, "unicast");
    EXPECT_EQ(table.RowAt(1).hostName, "broadcast");
}

TEST_F(ScanEngineNetworkTest, AChosenAddressSendsAndTakesInOnItsInterfaceOnly) {
    // Must stay empty for its whole 1.5 seconds, which shows that the probe did not go out on
    // segment A.
    auto& atA = lab->udpListen("a", 30718, {.timeoutSeconds = 1.5});
    auto& atB = lab->udpListen("b", 30718, {.count = 1, .timeoutSeconds = 15, .reply = bytes(moduleReply("b")),
                                            .replyTo = "255.255.255.255:30718"});
    engine().startScan(Protocol::IPAudioModule, kHostB);
    const auto gotB = atB.received();
    ASSERT_EQ(gotB.size(), 1u);
    EXPECT_EQ(gotB[0].fromIP, kHostB);
    EXPECT_TRUE(atA.received().empty()) << "the probe left through the other interface";

    // The other segment's device answers anyway, straight to the host's address there.
    sendFromDevice(*lab, "a", kHostA, 30718, {moduleReply("a")});
    sendFromDevice(*lab, "b", kHostB, 30718, {moduleReply("b by unicast")});
    ASSERT_TRUE(pumpUntil([&] { return table.RowCount() == 2; }));
    pumpFor(200ms);
    // Both rows come from device B, one from its broadcast reply and one from the unicast above.
    // The same address with another name is a second row, not an update.
    EXPECT_EQ(rowIPs(table), (QStringList{kDeviceB, kDeviceB}));
}

TEST_F(ScanEngineNetworkTest, TheOwnProbeAndAnotherScannersNeverBecomeRows) {
    engine().startScan(Protocol::IPAudioModule, QString());
    pumpFor(300ms);
    EXPECT_EQ(engine().receiveStats().datagramsHandled, 0) << "the probe came back from an interface";
    // How many looped copies come back is not fixed, so the number is taken as a base and later
    // compared with one more.
    const qint64 ownProbes = engine().receiveStats().probeDrops;
    EXPECT_GE(ownProbes, 1);

    // A scanner on this host, on another port, sending the probe's very bytes;
    // then a reply of a simulator on this host.
    UdpReceiver simulator({}, [](std::vector<Datagram>&&) {});
    // The same bytes from a different port: the drop has to go by the content, as the source port
    // is not the engine's own.
    simulator.sendTo(buildProbe(Protocol::IPAudioModule).toQByteArray(), QHostAddress(kHostB), 30718);
    simulator.sendTo(moduleReply("simulator"), QHostAddress(kHostA), 30718);
    // Of the two datagrams only the simulator's reply is handled. It still makes no row, because
    // it comes from one of the host's own addresses.
    EXPECT_TRUE(pumpUntil([&] { return engine().receiveStats().datagramsHandled == 1; }));
    pumpFor(200ms);
    EXPECT_EQ(engine().receiveStats().datagramsHandled, 1);
    EXPECT_EQ(engine().receiveStats().probeDrops, ownProbes + 1) << "the other scanner's probe";
    // The table's own-address check sees the first local address only.
    EXPECT_EQ(table.RowCount(), 0);
}

TEST_F(ScanEngineNetworkTest, AFaultWhileDecodingIsCountedAndTheNextDatagramIsHandled) {
    engine().startScan(Protocol::IPAudioModule, QString());
    // The own-address check asks the system; here it fails once.
    bool failed = false;
    table.setLocalAddressQuery([&]() -> QString {
        // exchange returns the old value: false on the first call, which throws, and true from
        // then on, which returns normally.
        if (!std::exchange(failed, true)) throw std::runtime_error("no address list");
        return QString();
    });
    sendFromDevice(*lab, "a", kHostA, 30718, {moduleReply("first"), moduleReply("second")});
    // Both datagrams count as handled, also the one whose decoding threw. The fault has its own
    // counter and must not stop the queue.
    ASSERT_TRUE(pumpUntil([&] { return engine().receiveStats().datagramsHandled == 2; }));
    EXPECT_EQ(engine().receiveStats().decoderFaults, 1);
    ASSERT_EQ(table.RowCount(), 1);
    EXPECT_EQ(table.RowAt(0).hostName, "second");
}

TEST_F(ScanEngineNetworkTest, TheQueueToTheEngineThreadIsBoundedAndCountsWhatItDrops) {
#ifdef LUMIVESTA_PORTABLE_SOCKETS
    GTEST_SKIP() << "QUdpSocket reads too slowly to fill the queue, and the kernel's drops are not counted there";
#endif
    // 5000 datagrams of 8192 bytes are 40,960,000 bytes. The bound of 32 MiB holds 33,554,432 /
    // 8192 = 4096 of them, so at least 904 cannot be queued.
    constexpr int kBurst = 5000;
    engine().startScan(Protocol::ArtNet, QString());
    // 8 KiB datagrams while the engine's thread is busy: 40 MB, more than the queue holds.
    sendFromDevice(*lab, "a", kHostA, 6454, std::vector<QByteArray>(kBurst, QByteArray(8192, 'x')));
    // Sleeping without pumping keeps the engine's thread from emptying the queue while the receive
    // thread goes on filling it.
    QThread::msleep(500);
    pumpFor(1000ms);
    const ReceiveStats stats = engine().receiveStats();
    EXPECT_LE(stats.datagramsHandled, 4096) << "32 MiB of 8 KiB datagrams";
    // On a loaded machine the receive thread may fall behind and the kernel
    // drop first; whatever got past the kernel beyond the bound is the queue's.
    if (kBurst - stats.kernelDrops > 4096)
        EXPECT_GT(stats.queueDrops, 0) << stats.kernelDrops << " dropped by the kernel";
    // No datagram may be counted under two headings, so the three together cannot exceed what was
    // sent.
    EXPECT_LE(stats.datagramsHandled + stats.queueDrops + stats.kernelDrops, kBurst);
}

TEST_F(ScanEngineNetworkTest, ReceiversFollowTheStateTableScanAfterScan) {
    // The order of the rows matters, because closed receivers keep values from earlier scans.
    // Tavelorn still shows LiveWire's group and port 4001 with the receiver closed, and the
    // endpoint port follows the protocol even while the endpoint is closed. Index -1 behaves like
    // the IP Audio Module on port 30718 but is reported as -1.
    const struct {
        int protocol;
        bool endpointOpen;
        quint16 endpointPort;
        bool multicastOpen;
        const char* group;
        quint16 multicastPort;
    } steps[] = {
        {Protocol::IPAudioModule, true, 30718, false, "224.0.0.251", 5353},
        {Protocol::NDI, false, 5353, true, "224.0.0.251", 5353},
        {Protocol::DanteController, false, 5353, true, "224.0.0.251", 5353},
        {Protocol::SAP, false, 9875, true, "239.255.255.255", 9875},
        {Protocol::LiveWire, false, 4001, true, "239.192.255.3", 4001},
        {Protocol::Tavelorn, true, 30303, false, "239.192.255.3", 4001},
        {Protocol::DanteDevice, false, 5353, true, "224.0.0.251", 5353},
        {Protocol::ArtNet, true, 6454, false, "224.0.0.251", 5353},
        {-1, true, 30718, false, "224.0.0.251", 5353},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.protocol);
        // Puts a row in first, so the count of 0 afterwards shows that startScan clears the table.
        table.AddRow("10.0.0.1", {}, {}, {});
        engine().startScan(s.protocol, QString());
        EXPECT_EQ(table.RowCount(), 0);
        EXPECT_EQ(engine().ProtocolIndex(), s.protocol);
        EXPECT_EQ(engine().udpEndpointOpen(), s.endpointOpen);
        EXPECT_EQ(engine().udpEndpointPort(), s.endpointPort);
        EXPECT_EQ(engine().multicastReceiverOpen(), s.multicastOpen);
        EXPECT_EQ(engine().multicastGroup(), s.group);
        EXPECT_EQ(engine().multicastPort(), s.multicastPort);
        const ReceiveStats stats = engine().receiveStats();
        EXPECT_EQ(stats.requestedBufferBytes, kRequestedReceiveBuffer);
        EXPECT_GT(stats.effectiveBufferBytes, 0);
        // Whole division: a remainder too small for one more reply is dropped.
        EXPECT_EQ(stats.repliesHeld, stats.effectiveBufferBytes / kBufferCostOfReply);
    }
    // stop closes whichever side is open, and with no socket left the effective buffer reads 0.
    engine().stop();
    EXPECT_FALSE(engine().udpEndpointOpen());
    EXPECT_FALSE(engine().multicastReceiverOpen());
    EXPECT_EQ(engine().receiveStats().effectiveBufferBytes, 0);
}

TEST_F(ScanEngineNetworkTest, AnEarlierScansProbeComingBackLateNeverBecomesARow) {
    // Three scans in a row, so that probes of the previous scan and of the one before that can
    // both come back during the third.
    engine().startScan(Protocol::NDI, QString());
    engine().startScan(Protocol::DanteController, QString());
    engine().startScan(Protocol::SAP, QString());
    // The mDNS probes' looped copies, held up on a loaded machine until the SAP
    // receiver listens: from this host's address and the port they left from,
    // one of the scan before and one of two scans before.
    UdpReceiver late({.port = 5353}, [](std::vector<Datagram>&&) {});
    // Looked up in the host namespace, which the engine has entered by now. The result 0 means
    // there is no such interface.
    const int eth0 = static_cast<int>(::if_nametoindex("eth0"));
    ASSERT_GT(eth0, 0);
    for (const int protocol : {Protocol::NDI, Protocol::DanteController})
        late.sendTo(buildProbe(protocol).toQByteArray(), QHostAddress("239.255.255.255"), 9875, eth0,
                    QHostAddress(kHostA));
    // An ordinary datagram sent last on the same path. Once it is handled the two probes have
    // already been passed over, so a count of exactly 1 means neither of them was taken in.
    late.sendTo("after it", QHostAddress("239.255.255.255"), 9875, eth0, QHostAddress(kHostA));
    ASSERT_TRUE(pumpUntil([&] { return engine().receiveStats().datagramsHandled >= 1; }));
    EXPECT_EQ(engine().receiveStats().datagramsHandled, 1) << "the probe was taken for an announcement";
    EXPECT_EQ(table.RowCount(), 0);
}

TEST_F(ScanEngineNetworkTest, ARefusedBindLeavesTheNewEndpointClosedAndTheMulticastReceiverAsItWas) {
    // Opens the multicast receiver, whose state must survive the refused scan below.
    engine().startScan(Protocol::NDI, QString());
    const int holder = ::socket(AF_INET, SOCK_DGRAM, 0);  // port 30718 taken, without address sharing
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(30718);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    // This row has to disappear although the scan fails: the table is cleared even when the bind
    // is refused.
    table.AddRow("10.0.0.1", {}, {}, {});
    try {
        engine().startScan(Protocol::IPAudioModule, QString());
        ADD_FAILURE() << "the scan bound a port in use";
    } catch (const ScanError& error) {
        EXPECT_EQ(error.message(), refusedWhileThisProcessHolds(30718));
    }
    ::close(holder);
    EXPECT_EQ(table.RowCount(), 0);
    // The engine already reports the new protocol after the refusal.
    EXPECT_EQ(engine().ProtocolIndex(), Protocol::IPAudioModule);
    EXPECT_FALSE(engine().udpEndpointOpen());
    // A scan that succeeds closes this receiver for a broadcast protocol; a refused one leaves it
    // open on its old group.
    EXPECT_TRUE(engine().multicastReceiverOpen());
    EXPECT_EQ(engine().multicastGroup(), "224.0.0.251");

    // A chosen address that no interface holds is refused the same way.
    EXPECT_THROW(engine().startScan(Protocol::Tavelorn, "10.99.0.1"), ScanError);
    EXPECT_FALSE(engine().udpEndpointOpen());
}

TEST_F(ScanEngineNetworkTest, WithNoInterfaceUpAScanSaysSoAndWorksOnceOneIsUp) {
    // Enters the host namespace before the links go down, so the engine exists but has not scanned
    // yet.
    engine();
    lab->exec("host", {"ip", "link", "set", "eth0", "down"});
    lab->exec("host", {"ip", "link", "set", "eth1", "down"});
    // A broadcast endpoint can be bound without a route, so it stays open and only the sending
    // fails. A multicast receiver needs an interface to join on and stays closed. The SAP and
    // LiveWire rows also show that the endpoint left open by the first row is closed again.
    const struct {
        int protocol;
        int error;  // the system's word, after ours
        bool endpointOpen;
    } cases[] = {
        {Protocol::IPAudioModule, ENETUNREACH, true},  // an open endpoint listens
        {Protocol::NDI, ENODEV, false},                // no interface to join the group on
        {Protocol::SAP, ENODEV, false},
        {Protocol::LiveWire, ENODEV, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        try {
            engine().startScan(c.protocol, QString());
            ADD_FAILURE() << "the scan found a route";
        } catch (const ScanError& error) {
#ifdef LUMIVESTA_PORTABLE_SOCKETS  // QUdpSocket words the system's errors its own way
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("No IPv4 network interface is up ("))) << error.what();
#else
            EXPECT_EQ(error.message(), QStringLiteral("No IPv4 network interface is up (%1)").arg(qt_error_string(c.error)));
#endif
        }
        EXPECT_EQ(engine().udpEndpointOpen(), c.endpointOpen);
        EXPECT_FALSE(engine().multicastReceiverOpen());
    }

    // A cable goes in: the next scans work, no restart needed.
    lab->exec("host", {"ip", "link", "set", "eth0", "up"});
    // eth1 is still down, so a single working interface is enough for both kinds of scan.
    EXPECT_NO_THROW(engine().startScan(Protocol::SAP, QString()));
    EXPECT_TRUE(engine().multicastReceiverOpen());
    EXPECT_NO_THROW(engine().startScan(Protocol::IPAudioModule, QString()));
    EXPECT_TRUE(engine().udpEndpointOpen());
}

TEST_F(ScanEngineNetworkTest, EmptyDatagramsReachTheEndpointAndOversizeOnesNothing) {
    engine().startScan(Protocol::ArtNet, QString());
    // 8192 bytes is the largest size taken in, so 8193 is the first to be dropped. The empty one
    // counts here, unlike at the multicast receiver, which makes 2 of 3.
    sendFromDevice(*lab, "a", kHostA, 6454, {QByteArray(), QByteArray(8193, 'x'), QByteArray(8192, 'x')});
    EXPECT_TRUE(pumpUntil([&] { return engine().receiveStats().datagramsHandled == 2; }));
    pumpFor(200ms);
    EXPECT_EQ(engine().receiveStats().datagramsHandled, 2);
}

TEST_F(ScanEngineNetworkTest, NoReplyOfABurstIsLostWhileTheEngineThreadIsBusy) {
    engine().startScan(Protocol::IPAudioModule, QString());
    std::vector<QByteArray> burst;
    // Each name is a different number, so each reply makes its own row. Padding to 239 bytes does
    // not alter the name, since byte 26 still gives its length: 1 for "0", 4 for "4999".
    for (int i = 0; i < 5000; ++i) burst.push_back(moduleReply(QByteArray::number(i)).leftJustified(239, '\0'));
    // sendFromDevice waits for its own sender, so it runs in a further thread to let the sleep
    // below overlap with the burst.
    std::thread device([&] { sendFromDevice(*lab, "a", kHostA, 30718, burst); });
    QThread::msleep(200);  // the window is busy while the burst arrives
    device.join();
    // Rows are counted instead of datagrams, so each reply has to get through the socket, the
    // queue and the decoder.
    EXPECT_TRUE(pumpUntil([&] { return table.RowCount() == 5000; }, 10s)) << table.RowCount();
    EXPECT_EQ(engine().receiveStats().kernelDrops, 0);
}

}  // namespace

int main(int argc, char** argv) {
    // pumpUntil runs Qt's event loop, which needs an application object, so it has to exist before
    // the first test and outlive the last one.
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
