// The scan engine on a private LAN (tests/lab): what a scan puts on the wire,
// which receivers it leaves open, which datagrams reach which decoder, and how
// it shares the mDNS port with a real responder on the same host.

#include "LabTest.h"

#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "scan/ScanEngine.h"
#include "tests/support/ModuleReplies.h"
#include "tests/support/PortRefusal.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr const char* kHost = "10.77.1.1";
constexpr const char* kDevice = "10.77.1.10";

Bytes probeOf(int protocol) {
    const QByteArray probe = buildProbe(protocol).toQByteArray();
    return Bytes(probe.begin(), probe.end());
}

// A reply of an IP Audio Module (MAC 02-0e-3a-0b-c4-ff, "Firm:01.0a") naming `name`.
Bytes ipAudioModuleReply(const std::string& name) { return moduleReplyBytes(QByteArray::fromStdString(name)); }

Bytes tavelornReply(const std::string& name) {
    const std::string text = name + "\r\n02-0e-3a-0b-c4-01\r\nrack 3";
    return Bytes(text.begin(), text.end());
}

// An mDNS response whose first record is the PTR of _ndi._tcp.local to `instance`.
Bytes ndiAnswer(const std::string& instance) {
    Bytes m{
        0x00, 0x00, 0x84, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // response, one answer
        4, '_', 'n', 'd', 'i', 4, '_', 't', 'c', 'p', 5, 'l', 'o', 'c', 'a', 'l', 0,
        0x00, 0x0c, 0x00, 0x01,                                                  // PTR, IN
        0x00, 0x00, 0x11, 0x94,                                                  // TTL
        0x00, static_cast<std::uint8_t>(instance.size() + 3),                    // data length
        static_cast<std::uint8_t>(instance.size()),
    };
    m.insert(m.end(), instance.begin(), instance.end());
    m.insert(m.end(), {0xc0, 0x0c});  // the owner name again
    return m;
}

std::string udpStat(const std::string& field);

// Datagrams this namespace's UDP layer has sent: the calling thread's view of
// the kernel's Udp OutDatagrams counter. Every send counts once, wherever it goes.
long udpOutDatagrams() { return std::stol(udpStat("OutDatagrams")); }

std::string udpStat(const std::string& field) {
    std::ifstream in("/proc/thread-self/net/snmp");
    std::string header, values;
    while (std::getline(in, header)) {
        if (header.rfind("Udp:", 0) != 0) continue;
        std::getline(in, values);
        std::istringstream names(header), numbers(values);
        for (std::string name, number; names >> name && numbers >> number;)
            if (name == field) return number;
    }
    throw lab::LabError("no Udp " + field + " in /proc/thread-self/net/snmp");
}

class ScanLab : public ::testing::Test {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        lab = std::make_unique<lab::Lab>();
    }
    void TearDown() override {
        engine.reset();
        table.reset();
        lab.reset();
    }

    // The host at 10.77.1.1 with a default route, and one device "dev1" at 10.77.1.10.
    void buildOneSegment() {
        lab->addHost({std::string(kHost) + "/24"});
        lab->addDevice("dev1", std::string(kDevice) + "/24");
    }

    // Moves this thread into the host namespace and makes the engine there, so
    // its sockets and receive threads live in it.
    void startEngine() {
        lab->enterHost();
        table = std::make_unique<DeviceTable>();
        engine = std::make_unique<ScanEngine>(*table);
    }

    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout = 3s) {
        return QTest::qWaitFor(done, static_cast<int>(timeout.count()));
    }
    // Runs the event loop for a while, so anything still under way is handled.
    void settle(std::chrono::milliseconds time = 300ms) { QTest::qWait(static_cast<int>(time.count())); }

    std::vector<std::string> rowIPs() const {
        std::vector<std::string> ips;
        for (int i = 0; i < table->rowCount(); ++i) ips.push_back(table->rowAt(i).ip.toStdString());
        std::sort(ips.begin(), ips.end());
        return ips;
    }
    qint64 handled() const { return engine->receiveStats().datagramsHandled; }

    std::unique_ptr<lab::Lab> lab;
    std::unique_ptr<DeviceTable> table;
    std::unique_ptr<ScanEngine> engine;
};

template <typename Case>
class ScanLabWith : public ScanLab, public ::testing::WithParamInterface<Case> {};

// Cases print as their name in failure messages.
template <typename Case>
    requires requires(const Case& c) { c.name; }
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

template <typename Case>
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
    return info.param.name;
}

// ---- What a scan sends ----

struct ProbeCase {
    const char* name;
    int protocol;
    quint16 port;         // where the device listens
    const char* group;    // joined by the device; "" for none
    const char* to;       // destination of the probe; nullptr when nothing may be sent
    quint16 fromPort;
};

const ProbeCase kProbeCases[] = {
    {"IPAudioModule", Protocol::IPAudioModule, 30718, "", "255.255.255.255", 30718},
    {"Tavelorn", Protocol::Tavelorn, 30303, "", "255.255.255.255", 30303},
    {"NDI", Protocol::NDI, 5353, "224.0.0.251", "224.0.0.251", 5353},
    {"DanteController", Protocol::DanteController, 5353, "224.0.0.251", "224.0.0.251", 5353},
    {"DanteDevice", Protocol::DanteDevice, 5353, "224.0.0.251", "224.0.0.251", 5353},
    {"SAP", Protocol::SAP, 9875, "239.255.255.255", nullptr, 0},
    {"ArtNet", Protocol::ArtNet, 6454, "", "255.255.255.255", 6454},
    {"LiveWire", Protocol::LiveWire, 4000, "239.192.255.3", "239.192.255.3", 4001},
};

using ScanProbe = ScanLabWith<ProbeCase>;

TEST_P(ScanProbe, ExactlyTheProbeReachesTheDevice) {
    const ProbeCase& c = GetParam();
    buildOneSegment();
    lab::Process& device = lab->udpListen(
        "dev1", c.port, {.group = c.group, .count = c.to ? 1 : 0, .timeoutSeconds = c.to ? 3.0 : 1.0});
    startEngine();
    const long sentBefore = udpOutDatagrams();

    engine->startScan(ScanChoice::fromIndex(c.protocol), QString());

    const auto received = device.received();
    settle(100ms);
    if (!c.to) {
        EXPECT_TRUE(received.empty());
        EXPECT_EQ(udpOutDatagrams(), sentBefore) << "a scan of this protocol only listens";
        return;
    }
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes, probeOf(c.protocol));
    EXPECT_EQ(received[0].toIP, c.to);
    EXPECT_EQ(received[0].fromIP, kHost);
    EXPECT_EQ(received[0].fromPort, c.fromPort);
    EXPECT_EQ(udpOutDatagrams(), sentBefore + 1) << "the probe is sent exactly once";
}

INSTANTIATE_TEST_SUITE_P(EveryProtocol, ScanProbe, ::testing::ValuesIn(kProbeCases), caseName<ProbeCase>);

// ---- Replies become rows ----

TEST_F(ScanLab, AnIPAudioModuleAnswersTheProbeAndBecomesARow) {
    buildOneSegment();
    lab->udpListen("dev1", 30718, {.count = 1, .reply = ipAudioModuleReply("Stage Left")});
    startEngine();

    engine->startScan(ScanChoice::one(Protocol::IPAudioModule), QString());

    ASSERT_TRUE(waitFor([&] { return table->rowCount() == 1; }));
    const DeviceRow& row = table->rowAt(0);
    EXPECT_EQ(row.ip, QString::fromLatin1(kDevice));
    EXPECT_EQ(row.hostName, QStringLiteral("Stage Left"));
    EXPECT_EQ(row.macAddress, QStringLiteral("02-0e-3a-0b-c4-ff"));
    EXPECT_EQ(row.extraInfo, QStringLiteral("Firm:01.0a"));
    settle();
    EXPECT_EQ(table->rowCount(), 1) << "the looped-back probe adds nothing";
}

// A datagram the real receive loop took in during one scan, and that was not
// yet handled when the next scan started, is dropped and counted, though the
// endpoint stays open: the scan in force is marked on it as it is taken in.
// (Every pair of scans, on the fake transport: tests/scan/ScanEngineTest.cpp.)
TEST_F(ScanLab, ADatagramTakenInBeforeTheSameScanAgainIsDroppedNotDecoded) {
    buildOneSegment();
    startEngine();
    engine->startScan(ScanChoice::one(Protocol::IPAudioModule), QString());
    settle();
    const std::string to = std::string(kHost) + ":" + std::to_string(protocolPort(Protocol::IPAudioModule));
    lab->udpSend("dev1", {.to = to, .payloads = {ipAudioModuleReply("Pending")}});
    // No event loop here: the receive loop takes the datagram in, and its
    // hand-over waits for the engine's thread.
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(table->rowCount(), 0);

    engine->startScan(ScanChoice::one(Protocol::IPAudioModule), QString());
    settle();
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(handled(), 0);
    EXPECT_EQ(engine->receiveStats().earlierScanDrops, 1);
}

// ---- Which datagrams are delivered ----

struct SizeCase {
    const char* name;
    int protocol;
    const char* to;
    std::size_t size;
    bool delivered;
};

const SizeCase kSizeCases[] = {
    {"EndpointEmpty", Protocol::IPAudioModule, "10.77.1.1:30718", 0, true},
    {"EndpointLargest", Protocol::IPAudioModule, "10.77.1.1:30718", 8192, true},
    {"EndpointOneTooMany", Protocol::IPAudioModule, "10.77.1.1:30718", 8193, false},
    {"EndpointFarTooLarge", Protocol::IPAudioModule, "255.255.255.255:30718", 20000, false},
    {"MulticastEmpty", Protocol::NDI, "224.0.0.251:5353", 0, false},
    {"MulticastOneByte", Protocol::NDI, "224.0.0.251:5353", 1, true},
    {"MulticastLargest", Protocol::NDI, "224.0.0.251:5353", 8192, true},
    {"MulticastOneTooMany", Protocol::LiveWire, "239.192.255.3:4001", 8193, false},
};

using ScanDelivery = ScanLabWith<SizeCase>;

TEST_P(ScanDelivery, DeliversUpTo8192BytesAndEmptyOnlyOnTheEndpoint) {
    const SizeCase& c = GetParam();
    buildOneSegment();
    startEngine();
    engine->startScan(ScanChoice::fromIndex(c.protocol), QString());
    settle();
    const qint64 before = handled();

    // A padded module reply where it fits, so the delivered bytes also make a row.
    Bytes payload(c.size, 0);
    const Bytes reply = ipAudioModuleReply("Big");
    if (c.size >= reply.size()) std::copy(reply.begin(), reply.end(), payload.begin());
    const Bytes marker{0x2a};
    lab->udpSend("dev1", {.to = c.to, .payloads = {payload, marker}});

    const qint64 expected = before + (c.delivered ? 2 : 1);
    EXPECT_TRUE(waitFor([&] { return handled() >= expected; }));
    settle();
    EXPECT_EQ(handled(), expected);
    if (c.protocol == Protocol::IPAudioModule) {
        const bool makesRow = c.delivered && c.size >= reply.size();
        EXPECT_EQ(table->rowCount(), makesRow ? 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, ScanDelivery, ::testing::ValuesIn(kSizeCases), caseName<SizeCase>);

// ---- A port held by another program ----

// The system refuses the bind of an endpoint and of a group receiver alike and
// names this process as the holder. (The receivers a refused scan leaves, in
// every sequence, on the fake transport: tests/scan/ScanEngineTest.cpp.)

struct RefusedCase {
    const char* name;
    int previous;
    int scan;
    quint16 heldPort;
    const char* groupAfter;  // the multicast receiver after the failed scan; nullptr: closed
    quint16 multicastPortAfter;
};

const RefusedCase kRefusedCases[] = {
    {"BroadcastAfterMdns", Protocol::NDI, Protocol::IPAudioModule, 30718, "224.0.0.251", 5353},
    {"MdnsAfterLiveWire", Protocol::LiveWire, Protocol::NDI, 5353, "239.192.255.3", 4001},
};

using ScanRefused = ScanLabWith<RefusedCase>;

TEST_P(ScanRefused, ABindRefusedEndsTheScanAndKeepsWhatWasDone) {
    const RefusedCase& c = GetParam();
    buildOneSegment();
    startEngine();
    engine->startScan(ScanChoice::fromIndex(c.previous), QString());
    table->addRow(QStringLiteral("10.77.1.99"), QStringLiteral("earlier"), QString(), QString());
    HeldPort held(c.heldPort);
    ASSERT_TRUE(held.bound());

    try {
        engine->startScan(ScanChoice::fromIndex(c.scan), QString());
        FAIL() << "the scan started on a port another program holds";
    } catch (const ScanError& error) {
        EXPECT_EQ(error.message(), refusedWhileThisProcessHolds(c.heldPort));
    }
    EXPECT_EQ(table->rowCount(), 0);
    EXPECT_EQ(engine->choice(), ScanChoice::one(c.scan));
    EXPECT_FALSE(engine->udpEndpointOpen());
    EXPECT_EQ(engine->multicastReceiverOpen(), c.groupAfter != nullptr);
    if (c.groupAfter) {
        EXPECT_EQ(engine->multicastGroup(), QString::fromLatin1(c.groupAfter));
        EXPECT_EQ(engine->multicastPort(), c.multicastPortAfter);
    }

    held.release();
    EXPECT_NO_THROW(engine->startScan(ScanChoice::fromIndex(c.scan), QString())) << "the port is free again";
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanRefused, ::testing::ValuesIn(kRefusedCases), caseName<RefusedCase>);

// ---- A host on two segments without a default route ----

struct SegmentCase {
    const char* name;
    int protocol;
    const char* bindAddress;
    std::vector<int> probedSegments;
};

const SegmentCase kSegmentCases[] = {
    {"EveryInterface", Protocol::IPAudioModule, "", {0, 1}},
    {"AnyAddressText", Protocol::IPAudioModule, "0.0.0.0", {0, 1}},
    {"FirstAddress", Protocol::IPAudioModule, "10.77.1.1", {0}},
    {"SecondAddress", Protocol::IPAudioModule, "10.77.2.1", {1}},
    {"TavelornEveryInterface", Protocol::Tavelorn, "", {0, 1}},
    {"TavelornSecondAddress", Protocol::Tavelorn, "10.77.2.1", {1}},
};

using ScanSegments = ScanLabWith<SegmentCase>;

// On each segment k (10.77.<k+1>.0/24) one device answers the probe by unicast
// ("u<k>" at .10) and one by limited broadcast ("b<k>" at .20). A segment the
// probe does not reach gets the same replies unasked.
TEST_P(ScanSegments, TheProbeLeavesAndRepliesCountOnlyWhereChosen) {
    const SegmentCase& c = GetParam();
    const quint16 port = protocolPort(c.protocol);
    lab->addHost({"10.77.1.1/24", "10.77.2.1/24"}, false);
    struct Device {
        std::string name, ip, hostIP;
        bool broadcasts;
        int segment;
    };
    std::vector<Device> devices;
    for (int k = 0; k < 2; ++k) {
        const std::string net = "10.77." + std::to_string(k + 1) + ".";
        devices.push_back({"u" + std::to_string(k), net + "10", net + "1", false, k});
        devices.push_back({"b" + std::to_string(k), net + "20", net + "1", true, k});
    }
    auto replyOf = [&](const Device& d) {
        return c.protocol == Protocol::Tavelorn ? tavelornReply(d.name) : ipAudioModuleReply(d.name);
    };
    const std::string limitedBroadcast = "255.255.255.255:" + std::to_string(port);
    std::map<std::string, lab::Process*> listeners;
    for (const Device& d : devices) {
        lab->addDevice(d.name, d.ip + "/24", d.segment);
        listeners[d.name] = &lab->udpListen(
            d.name, port,
            {.count = 1, .timeoutSeconds = 8, .reply = replyOf(d), .replyTo = d.broadcasts ? limitedBroadcast : ""});
    }
    auto probed = [&](int segment) {
        return std::count(c.probedSegments.begin(), c.probedSegments.end(), segment) > 0;
    };
    std::vector<std::string> expectedRows;
    for (const Device& d : devices)
        if (probed(d.segment)) expectedRows.push_back(d.ip);
    std::sort(expectedRows.begin(), expectedRows.end());
    startEngine();

    engine->startScan(ScanChoice::fromIndex(c.protocol), QString::fromLatin1(c.bindAddress));

    EXPECT_TRUE(waitFor([&] { return rowIPs() == expectedRows; }));
    for (const Device& d : devices)
        if (!probed(d.segment))
            lab->udpSend(d.name, {.to = d.broadcasts ? limitedBroadcast : d.hostIP + ":" + std::to_string(port),
                                  .fromPort = port,
                                  .payloads = {replyOf(d)}});
    settle(500ms);
    EXPECT_EQ(rowIPs(), expectedRows) << "no row from the other segment, none for the host's own probe";

    for (const Device& d : devices) {
        const auto received = listeners[d.name]->received();
        const bool gotProbe = std::any_of(received.begin(), received.end(), [&](const lab::Received& r) {
            return r.fromIP == d.hostIP && r.fromPort == port && r.toIP == "255.255.255.255" &&
                   r.bytes == probeOf(c.protocol);
        });
        EXPECT_EQ(gotProbe, probed(d.segment)) << d.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanSegments, ::testing::ValuesIn(kSegmentCases), caseName<SegmentCase>);

// ---- Sharing the mDNS port with a responder on the same host ----

const char* const kAvahiConfig = R"([server]
host-name=lab-host
use-ipv4=yes
use-ipv6=no
allow-interfaces=eth0
enable-dbus=no
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
)";

const char* const kAvahiService = R"(<?xml version="1.0" standalone='no'?>
<!DOCTYPE service-group SYSTEM "avahi-service.dtd">
<service-group>
  <name>Lab Source</name>
  <service><type>_ndi._tcp</type><port>5961</port></service>
</service-group>
)";

// Either may bind port 5353 first; both share it.
struct ResponderCase {
    const char* name;
    bool responderFirst;
};

const ResponderCase kResponderCases[] = {{"ResponderStartsFirst", true}, {"ScanStartsFirst", false}};

using ScanBesideResponder = ScanLabWith<ResponderCase>;

TEST_P(ScanBesideResponder, BothKeepReceivingTheGroupTraffic) {
    buildOneSegment();
    lab->writeEtcFile("host", "avahi/avahi-daemon.conf", kAvahiConfig);
    lab->writeEtcFile("host", "avahi/services/lab.service", kAvahiService);
    auto startResponder = [&]() -> lab::Process& {
        lab::Process& avahi = lab->start(
            "host", {"unshare", "-m", "sh", "-c",
                     "mount -t tmpfs tmpfs /run && mkdir -p /run/avahi-daemon && "
                     "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title"});
        avahi.expectLine("Server startup complete", 10s);
        return avahi;
    };
    lab::Process* avahi = GetParam().responderFirst ? &startResponder() : nullptr;
    startEngine();
    engine->startScan(ScanChoice::one(Protocol::NDI), QString());
    ASSERT_TRUE(engine->multicastReceiverOpen());
    if (!avahi) avahi = &startResponder();
    settle();

    // Our receiver takes in what a device sends to the group...
    lab->udpSend("dev1", {.to = "224.0.0.251:5353", .fromPort = 5353, .payloads = {ndiAnswer("DEVICE-A (Lab Cam)")}});
    EXPECT_TRUE(waitFor([&] {
        const int row = table->findRowByIP(QString::fromLatin1(kDevice));
        return row >= 0 && table->rowAt(row).hostName == QStringLiteral("Lab Cam");
    }));

    // ...and the responder still answers a query sent to the group. A query from
    // a port other than 5353 is answered straight back to that port, so the
    // answer is told apart from the responder's own announcements.
    lab::Process& asker = lab->udpListen(
        "dev1", 40000, {.count = 1, .timeoutSeconds = 5, .sendTo = "224.0.0.251:5353", .send = probeOf(Protocol::NDI)});
    const auto answers = asker.received();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].fromIP, kHost);
    EXPECT_EQ(answers[0].fromPort, 5353);
    EXPECT_EQ(answers[0].toIP, kDevice);
    ASSERT_GE(answers[0].bytes.size(), 12u);
    EXPECT_EQ(answers[0].bytes[2] & 0x80, 0x80) << "a response";
    const std::string text(answers[0].bytes.begin(), answers[0].bytes.end());
    EXPECT_NE(text.find("Lab Source"), std::string::npos);
    EXPECT_TRUE(engine->multicastReceiverOpen());
    EXPECT_TRUE(avahi->running());
}

INSTANTIATE_TEST_SUITE_P(Orders, ScanBesideResponder, ::testing::ValuesIn(kResponderCases),
                         caseName<ResponderCase>);

// ---- Machines as users have them ----

// Two interfaces on one LAN (two addresses of one subnet): one probe, one answer, one row.
struct DomainCase {
    const char* name;
    int protocol;
    quint16 port;
    const char* group;
};

const DomainCase kDomainCases[] = {
    {"IPAudioModule", Protocol::IPAudioModule, 30718, ""},
    {"NDI", Protocol::NDI, 5353, "224.0.0.251"},
    {"LiveWire", Protocol::LiveWire, 4000, "239.192.255.3"},
};

using ScanBroadcastDomains = ScanLabWith<DomainCase>;

TEST_P(ScanBroadcastDomains, TheProbeLeavesOncePerLanNotOncePerInterface) {
    const DomainCase& c = GetParam();
    lab->addHost({"10.77.1.1/24", "10.77.1.2/24"}, false, {0, 0});
    lab->addDevice("dev1", std::string(kDevice) + "/24");
    lab::Process& device = lab->udpListen(
        "dev1", c.port,
        {.group = c.group, .timeoutSeconds = 2.0, .reply = c.protocol == Protocol::IPAudioModule ? ipAudioModuleReply("Once") : Bytes{}});
    startEngine();

    engine->startScan(ScanChoice::fromIndex(c.protocol), QString());

    const auto received = device.received();
    const auto probes = std::count_if(received.begin(), received.end(),
                                      [&](const lab::Received& r) { return r.bytes == probeOf(c.protocol); });
    EXPECT_EQ(probes, 1);
    if (c.protocol == Protocol::IPAudioModule) {
        EXPECT_TRUE(waitFor([&] { return table->rowCount() >= 1; }));
        settle();
        EXPECT_EQ(rowIPs(), std::vector<std::string>{kDevice});
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ScanBroadcastDomains, ::testing::ValuesIn(kDomainCases), caseName<DomainCase>);

// A SAP announcement (version 1, origin 10.77.1.10) of the session `name`.
Bytes sapAnnouncement(const std::string& name) {
    Bytes m{0x20, 0x00, 0x12, 0x34, 10, 77, 1, 10};
    const std::string text = std::string("application/sdp") + '\0' + "v=0\r\ns=" + name + "\r\n";
    m.insert(m.end(), text.begin(), text.end());
    return m;
}

// A LiveWire advertisement naming "Studio 1".
Bytes liveWireAdvertisement() {
    const std::string text = "ADV \"Studio 1\" 239.192.1.10";
    return Bytes(text.begin(), text.end());
}

TEST_F(ScanLab, ADeviceThatAnswersAtOnceIsHeardByEveryScan) {
    constexpr int kScans = 20;
    buildOneSegment();
    lab->udpListen("dev1", 4000,
                   {.group = "239.192.255.3", .count = kScans, .timeoutSeconds = 60,
                    .reply = liveWireAdvertisement(), .replyTo = "239.192.255.3:4001"});
    startEngine();
    int heard = 0;
    for (int scan = 0; scan < kScans; ++scan) {
        // A scan of another group first, so each LiveWire scan opens its receiver anew.
        engine->startScan(ScanChoice::one(Protocol::SAP), QString());
        engine->startScan(ScanChoice::one(Protocol::LiveWire), QString());
        if (waitFor([&] { return table->rowCount() == 1; }, 1500ms)) ++heard;
    }
    EXPECT_EQ(heard, kScans);
}

TEST_F(ScanLab, AProbeFromAnyoneIsNeverARow) {
    buildOneSegment();
    startEngine();
    engine->startScan(ScanChoice::one(Protocol::Tavelorn), QString());
    settle();
    // Another PC scanning the same LAN, from its own port, and a device's answer.
    lab->udpSend("dev1", {.to = "255.255.255.255:30303", .fromPort = 40001, .payloads = {probeOf(Protocol::Tavelorn)}});
    lab->udpSend("dev1", {.to = "255.255.255.255:30303", .fromPort = 40001, .payloads = {probeOf(Protocol::IPAudioModule)}});
    lab->udpSend("dev1", {.to = "255.255.255.255:30303", .payloads = {tavelornReply("Desk")}});
    EXPECT_TRUE(waitFor([&] { return handled() == 1; }));
    settle();
    EXPECT_EQ(rowIPs(), std::vector<std::string>{kDevice});
    EXPECT_EQ(table->rowAt(0).hostName, QStringLiteral("Desk"));
    EXPECT_EQ(engine->receiveStats().probeDrops, 3) << "two foreign probes and the scan's own";
}

// A host with many interfaces (containers, VMs): 24 empty bridges with
// addresses beside eth0, more than one socket may join a group on.
TEST_F(ScanLab, MulticastScansWorkOnAHostWithMoreInterfacesThanOneSocketJoins) {
    buildOneSegment();
    for (int k = 0; k < 24; ++k) {
        const std::string bridge = "br" + std::to_string(k);
        lab->exec("host", {"ip", "link", "add", bridge, "type", "bridge"});
        lab->exec("host", {"ip", "addr", "add", "10.88." + std::to_string(k) + ".1/24", "brd", "+", "dev", bridge});
        lab->exec("host", {"ip", "link", "set", bridge, "up"});
    }
    lab->udpListen("dev1", 5353, {.group = "224.0.0.251", .count = 1, .timeoutSeconds = 30,
                                  .reply = ndiAnswer("DEVICE-A (Cam)"), .replyTo = "224.0.0.251:5353"});
    lab->udpListen("dev1", 4000, {.group = "239.192.255.3", .count = 1, .timeoutSeconds = 30,
                                  .reply = liveWireAdvertisement(), .replyTo = "239.192.255.3:4001"});
    startEngine();

    engine->startScan(ScanChoice::one(Protocol::NDI), QString());
    EXPECT_TRUE(waitFor([&] { return rowIPs() == std::vector<std::string>{kDevice}; }));
    EXPECT_EQ(engine->receiveStats().joinedInterfaces, 25);
    EXPECT_EQ(engine->receiveStats().failedJoins, 0);

    engine->startScan(ScanChoice::one(Protocol::LiveWire), QString());
    EXPECT_TRUE(waitFor([&] { return rowIPs() == std::vector<std::string>{kDevice}; }));

    engine->startScan(ScanChoice::one(Protocol::SAP), QString());
    lab->udpSend("dev1", {.to = "239.255.255.255:9875", .payloads = {sapAnnouncement("Lab Stream")}});
    EXPECT_TRUE(waitFor([&] { return table->rowCount() == 1 && table->rowAt(0).hostName == QStringLiteral("Lab Stream"); }));
    EXPECT_EQ(engine->receiveStats().joinedInterfaces, 25);
}

// Where the system allows fewer memberships a socket than the receiver
// assumes, a refused join moves on to a new socket; where it allows none, the
// scan fails with the system's word.
TEST_F(ScanLab, AJoinTheSystemRefusesCostsOnlyThatSocketOrInterface) {
    lab->addHost({"10.77.1.1/24", "10.77.2.1/24", "10.77.3.1/24"});
    lab->addDevice("dev3", "10.77.3.10/24", 2);
    lab->exec("host", {"sysctl", "-q", "-w", "net.ipv4.igmp_max_memberships=1"});
    startEngine();
    engine->startScan(ScanChoice::one(Protocol::SAP), QString());
    EXPECT_EQ(engine->receiveStats().joinedInterfaces, 3);
    lab->udpSend("dev3", {.to = "239.255.255.255:9875", .payloads = {sapAnnouncement("Third")}});
    EXPECT_TRUE(waitFor([&] { return table->rowCount() == 1; })) << "heard on the third interface";

    lab->exec("host", {"sysctl", "-q", "-w", "net.ipv4.igmp_max_memberships=0"});
    try {
        engine->startScan(ScanChoice::one(Protocol::LiveWire), QString());
        FAIL() << "a receiver joined nowhere counts as open";
    } catch (const ScanError& error) {
        EXPECT_EQ(error.message(), qt_error_string(ENOBUFS));
    }
    EXPECT_FALSE(engine->multicastReceiverOpen());
}


}  // namespace
