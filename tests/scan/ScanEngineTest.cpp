// The scan engine's rules on a fake transport, as an ordinary user: which
// receivers a run of scans leaves open, where each probe goes, which decoder a
// datagram reaches, and which datagrams are dropped before any decoder.

#include "protocols/Catalogue.h"
#include "table/DeviceTable.h"
#include "scan/ScanEngine.h"
#include "tests/support/FakeTransport.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MdnsMessages.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <utility>

namespace {

const QHostAddress kBroadcast(QHostAddress::Broadcast);

class ScanEngineTest : public testing::Test {
protected:
    ScanEngineTest() {
        // The plain pointer is taken before the move, because the engine becomes the owner. It
        // lets a test steer and inspect the transport, and is valid only while the engine lives.
        auto fake = std::make_unique<FakeTransport>();
        transport = fake.get();
        transport->machine = {fakeInterface(2, "10.77.1.1"), fakeInterface(3, "10.77.2.1")};
        engine = std::make_unique<ScanEngine>(table, std::move(fake));
        // A fixed answer keeps the rows independent of the addresses of the machine that runs the
        // tests.
        table.setLocalAddressQuery([] { return QStringLiteral("10.77.1.1"); });
    }

    // Runs what the engine's thread has queued, as the event loop would.
    static void handlePending() {
        // A turn handles a slice and posts the next one.
        for (int turn = 0; turn < 8; ++turn) QCoreApplication::sendPostedEvents();
    }

    // Declared before the engine, which refers to it, so that the engine is destroyed first.
    DeviceTable table;
    FakeTransport* transport;
    std::unique_ptr<ScanEngine> engine;
};

// ---- Receivers after a run of scans ----

struct StateCase {
    const char* name;
    // Protocol indexes scanned one after another; the state is judged after the last. The
    // single-scan cases below show which is which: 0 is IPAudioModule, 2 is NDI, 5 is SAP. An
    // index of -1 chooses no protocol.
    std::vector<int> scans;
    quint16 endpointPort;  // 0: closed
    const char* group;     // of the open multicast receiver; nullptr: closed
    quint16 multicastPort;
};

// In each case just one of the two receivers is open at the end. In OtherGroup, scan 2 opens the
// receiver at 5353 and scan 7 replaces it, so only 4001 remains. With no protocol the engine still
// opens the endpoint at 30718, as for index 0.
const StateCase kStateCases[] = {
    {"IPAudioModule", {0}, 30718, nullptr, 0},
    {"Tavelorn", {1}, 30303, nullptr, 0},
    {"ArtNet", {6}, 6454, nullptr, 0},
    {"NoProtocol", {-1}, 30718, nullptr, 0},
    {"NDI", {2}, 0, "224.0.0.251", 5353},
    {"SAP", {5}, 0, "239.255.255.255", 9875},
    {"LiveWire", {7}, 0, "239.192.255.3", 4001},
    {"SameGroupTwice", {2, 3, 4}, 0, "224.0.0.251", 5353},
    {"OtherGroup", {2, 7}, 0, "239.192.255.3", 4001},
    {"BackToFirstGroup", {5, 2}, 0, "224.0.0.251", 5353},
    {"BroadcastAfterMdns", {2, 0}, 30718, nullptr, 0},
    {"BroadcastAfterSap", {5, 1}, 30303, nullptr, 0},
    {"BroadcastAfterLiveWire", {7, 6}, 6454, nullptr, 0},
    {"MdnsAfterBroadcast", {0, 3}, 0, "224.0.0.251", 5353},
    {"SapAfterBroadcast", {6, 5}, 0, "239.255.255.255", 9875},
    {"LiveWireAfterBroadcast", {1, 7}, 0, "239.192.255.3", 4001},
    {"BroadcastTwice", {0, 1}, 30303, nullptr, 0},
};

class ScanReceivers : public ScanEngineTest, public testing::WithParamInterface<StateCase> {};

TEST_P(ScanReceivers, AreOpenAsTheLastScanLeftThem) {
    const StateCase& c = GetParam();
    for (int protocol : c.scans) {
        // A planted row makes the clearing visible: without it the table would be empty before the
        // scan too, and the check below would prove nothing.
        table.addRow("10.0.0.1", {}, {}, {});
        engine->startScan(ScanChoice::fromIndex(protocol), QString());
        EXPECT_EQ(table.rowCount(), 0) << "every scan clears the table first";
    }
    EXPECT_EQ(engine->choice().index(), c.scans.back());
    EXPECT_EQ(engine->udpEndpointOpen(), c.endpointPort != 0);
    // The port is compared only when the endpoint is open, since a closed one still reports a
    // port; ReceiversFollowEveryScanInTurnAndCloseOnStop covers those values.
    if (c.endpointPort) {
        EXPECT_EQ(engine->udpEndpointPort(), c.endpointPort);
    }
    EXPECT_EQ(engine->multicastReceiverOpen(), c.group != nullptr);
    if (c.group) {
        EXPECT_EQ(engine->multicastGroup(), QString::fromLatin1(c.group));
        EXPECT_EQ(engine->multicastPort(), c.multicastPort);
    }
    // A multiset, so that a second socket left behind at the same port fails the comparison; a set
    // would hide it.
    std::multiset<quint16> expected;
    if (c.endpointPort) expected.insert(c.endpointPort);
    if (c.group) expected.insert(c.multicastPort);
    EXPECT_EQ(transport->openPorts(), expected) << "exactly the open receivers' sockets";
}

INSTANTIATE_TEST_SUITE_P(Sequences, ScanReceivers, testing::ValuesIn(kStateCases),
                         [](const testing::TestParamInfo<StateCase>& info) { return std::string(info.param.name); });

// Every protocol in turn: the receivers after each scan, and none after a stop.
TEST_F(ScanEngineTest, ReceiversFollowEveryScanInTurnAndCloseOnStop) {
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
        table.addRow("10.0.0.1", {}, {}, {});
        engine->startScan(ScanChoice::fromIndex(s.protocol), QString());
        EXPECT_EQ(table.rowCount(), 0);
        EXPECT_EQ(engine->choice().index(), s.protocol);
        EXPECT_EQ(engine->udpEndpointOpen(), s.endpointOpen);
        EXPECT_EQ(engine->udpEndpointPort(), s.endpointPort);
        EXPECT_EQ(engine->multicastReceiverOpen(), s.multicastOpen);
        EXPECT_EQ(engine->multicastGroup(), s.group);
        EXPECT_EQ(engine->multicastPort(), s.multicastPort);
    }
    // Stopping has to release the sockets too, not just change the flags, hence the look at the
    // transport's open ports.
    engine->stop();
    EXPECT_FALSE(engine->udpEndpointOpen());
    EXPECT_FALSE(engine->multicastReceiverOpen());
    EXPECT_TRUE(transport->openPorts().empty());
}

TEST_F(ScanEngineTest, ScansOfTheSameGroupKeepTheReceiverAndJoinInterfacesThatCameUp) {
    // Interface 2 is down during the first scan, so the receiver joins on interface 3 alone.
    transport->machine.front().up = false;
    engine->startScan(ScanChoice::one(Protocol::NDI), QString());
    const int opened = transport->opened;
    ASSERT_EQ(transport->socketsAt(5353).size(), 1u);
    EXPECT_EQ(transport->socketsAt(5353).front()->joins.size(), 1u);

    transport->machine.front().up = true;
    // Both Dante protocols use NDI's group and port, so the open receiver serves them. The first
    // of these scans finds interface 2 up and joins it; the second finds nothing new to join.
    engine->startScan(ScanChoice::one(Protocol::DanteController), QString());
    engine->startScan(ScanChoice::one(Protocol::DanteDevice), QString());
    EXPECT_EQ(transport->opened, opened) << "no socket made anew";
    // A vector keeps order and repeats: joining interface 2 again at the third scan would give 3,
    // 2, 2 and fail.
    std::vector<int> joined;
    for (const auto& join : transport->socketsAt(5353).front()->joins) joined.push_back(join.interfaceIndex);
    EXPECT_EQ(joined, (std::vector<int>{3, 2})) << "joined once each, the new one last";
}

// A port held by another program: each refused scan clears the table and
// becomes the choice in force; the endpoint is closed, the multicast receiver of
// the scan before stays unless the refused scan needed another; once the port
// is free the same scan works. (Who holds it: tests/network/ScanNetworkTest.cpp.)
struct RefusedCase {
    const char* name;
    int previous;
    std::vector<int> refused;     // scanned in turn while their ports are held
    // Ports on which the fake refuses a bind. They are held only after the previous scan has
    // opened its own receiver, so that scan always succeeds.
    std::set<quint16> heldPorts;
    const char* groupAfter;       // the multicast receiver after them; nullptr: closed
    quint16 multicastPortAfter;
};

class ScanRefused : public ScanEngineTest, public testing::WithParamInterface<RefusedCase> {};

// Runs the previous scan with all ports free, then holds the ports and expects each further scan
// to throw. The same expectations apply after every refusal, so a receiver that survives must
// survive all of them.
TEST_P(ScanRefused, ABindRefusedEndsTheScanAndKeepsWhatWasDone) {
    const RefusedCase& c = GetParam();
    engine->startScan(ScanChoice::fromIndex(c.previous), QString());
    transport->heldPorts = c.heldPorts;
    table.addRow("10.0.0.1", {}, {}, {});
    for (int protocol : c.refused) {
        SCOPED_TRACE(protocol);
        try {
            engine->startScan(ScanChoice::fromIndex(protocol), QString());
            ADD_FAILURE() << "the scan bound a port in use";
        } catch (const ScanError& error) {
            EXPECT_EQ(error.kind(), ScanError::Kind::PortHeld);
            EXPECT_TRUE(c.heldPorts.contains(error.port())) << error.port();
            EXPECT_EQ(error.message(), QStringLiteral("Could not bind socket. Address and port are already in use."));
        }
        EXPECT_EQ(table.rowCount(), 0);
        // The choice changes although the scan failed: the engine reports what was asked for last,
        // not what last worked.
        EXPECT_EQ(engine->choice(), ScanChoice::one(protocol));
        EXPECT_FALSE(engine->udpEndpointOpen());
        EXPECT_EQ(engine->multicastReceiverOpen(), c.groupAfter != nullptr);
        if (c.groupAfter) {
            EXPECT_EQ(engine->multicastGroup(), QString::fromLatin1(c.groupAfter));
            EXPECT_EQ(engine->multicastPort(), c.multicastPortAfter);
        }
    }

    transport->heldPorts.clear();
    // Only the last refused scan is repeated; success shows that a refusal leaves nothing in the
    // engine that blocks a later bind.
    EXPECT_NO_THROW(engine->startScan(ScanChoice::fromIndex(c.refused.back()), QString())) << "the port is free again";
}

// In the last case LiveWire's receiver is open at 4001. NDI is then refused 5353 and IPAudioModule
// 30718, and after both the LiveWire group is still joined. In the middle case the scan before had
// only an endpoint, which is closed by the refused LiveWire scan, so nothing stays open.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ScanRefused,
    testing::Values(
        RefusedCase{"BroadcastAfterMdns", Protocol::NDI, {Protocol::IPAudioModule}, {30718}, "224.0.0.251", 5353},
        RefusedCase{"LiveWireAfterBroadcast", Protocol::IPAudioModule, {Protocol::LiveWire}, {4001}, nullptr, 0},
        RefusedCase{"MdnsThenBroadcastAfterLiveWire", Protocol::LiveWire, {Protocol::NDI, Protocol::IPAudioModule},
                    {5353, 30718}, "239.192.255.3", 4001}),
    [](const testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

TEST_F(ScanEngineTest, AChosenAddressThatNoInterfaceHoldsIsRefused) {
    try {
        engine->startScan(ScanChoice::one(Protocol::Tavelorn), QStringLiteral("10.99.0.1"));
        ADD_FAILURE() << "the scan bound an address of no interface";
    } catch (const ScanError& error) {
        EXPECT_EQ(error.kind(), ScanError::Kind::AddressNotHere) << error.what();
    }
    EXPECT_FALSE(engine->udpEndpointOpen());
}

// ---- What a scan sends ----

struct ProbeCase {
    const char* name;
    int protocol;
    // Null for a protocol that only listens; the test then expects no send at all, and the two
    // ports are unused.
    const char* to;
    quint16 toPort;
    // The port of the sending socket, which is also the one that listens. LiveWire is the case
    // where the two ports differ: its probe goes to 4000 but leaves from 4001.
    quint16 fromPort;
};

// Also read by the tests of all protocols at once, which compute totals from it: nine of the ten
// entries send a probe, so two LANs make 18 sends. A new entry changes those totals.
const ProbeCase kProbeCases[] = {
    {"IPAudioModule", Protocol::IPAudioModule, "255.255.255.255", 30718, 30718},
    {"Tavelorn", Protocol::Tavelorn, "255.255.255.255", 30303, 30303},
    {"NDI", Protocol::NDI, "224.0.0.251", 5353, 5353},
    {"DanteController", Protocol::DanteController, "224.0.0.251", 5353, 5353},
    {"DanteDevice", Protocol::DanteDevice, "224.0.0.251", 5353, 5353},
    {"SAP", Protocol::SAP, nullptr, 0, 0},
    {"ArtNet", Protocol::ArtNet, "255.255.255.255", 6454, 6454},
    {"LiveWire", Protocol::LiveWire, "239.192.255.3", 4000, 4001},
    {"NMOS", Protocol::NMOS, "224.0.0.251", 5353, 5353},
    {"RAVENNA", Protocol::RAVENNA, "224.0.0.251", 5353, 5353},
};

class ScanProbe : public ScanEngineTest, public testing::WithParamInterface<ProbeCase> {};

TEST_P(ScanProbe, LeavesOncePerLanFromItsPortAfterTheReceiverJoined) {
    const ProbeCase& c = GetParam();
    // Two interfaces on one LAN and one on another: two sends.
    transport->machine = {fakeInterface(2, "10.77.1.1"), fakeInterface(3, "10.77.1.2"), fakeInterface(4, "10.77.2.1")};
    engine->startScan(ScanChoice::fromIndex(c.protocol), QString());
    if (!c.to) {
        EXPECT_TRUE(transport->sent.empty());
        return;
    }
    ASSERT_EQ(transport->sent.size(), 2u);
    for (const auto& sent : transport->sent) {
        EXPECT_EQ(sent.payload, buildProbe(c.protocol).toQByteArray());
        EXPECT_EQ(sent.to, QHostAddress(QString::fromLatin1(c.to)));
        EXPECT_EQ(sent.port, c.toPort);
        EXPECT_EQ(sent.fromPort, c.fromPort);
    }
    // The first interface listed on a LAN speaks for it: index 2 for 10.77.1.x, with index 3
    // passed over, and index 4 for 10.77.2.x.
    EXPECT_EQ(transport->sent[0].interfaceIndex, 2);
    EXPECT_EQ(transport->sent[1].interfaceIndex, 4);
    if (protocolRecord(c.protocol).isMulticast()) {
        const auto sockets = transport->socketsAt(c.fromPort);
        ASSERT_EQ(sockets.size(), 1u);
        EXPECT_TRUE(sockets.front()->listening()) << "listening before the probe left";
        // Memberships are counted per interface, unlike probes: index 3 sends nothing but still
        // has to join to receive group traffic.
        EXPECT_EQ(sockets.front()->joins.size(), 3u) << "joined on every interface";
    }
}

INSTANTIATE_TEST_SUITE_P(EveryProtocol, ScanProbe, testing::ValuesIn(kProbeCases),
                         [](const testing::TestParamInfo<ProbeCase>& info) { return std::string(info.param.name); });

TEST_F(ScanEngineTest, AChosenAddressSendsThroughItsInterfaceAndTakesInOnlyThere) {
    engine->startScan(ScanChoice::one(Protocol::IPAudioModule), QStringLiteral("10.77.2.1"));
    ASSERT_EQ(transport->sent.size(), 1u);
    EXPECT_EQ(transport->sent[0].interfaceIndex, 3);
    const QByteArray reply = fixtures::ipAudioModuleReply();
    // The last argument is the interface the datagram came in through. The two replies have the
    // same bytes, so the arrival interface alone decides that this one is dropped and the next one
    // listed.
    transport->inject(30718, reply, "10.77.1.10", 30718, 2);
    transport->inject(30718, reply, "10.77.2.10", 30718, 3);
    handlePending();
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.rowAt(0).ip, QStringLiteral("10.77.2.10"));
}

TEST_F(ScanEngineTest, ProbingAgainKeepsTheRowsAndTheReceivers) {
    engine->startScan(ScanChoice::one(Protocol::IPAudioModule), QString());
    transport->inject(30718, fixtures::ipAudioModuleReply(), "10.77.1.10", 30718, 2);
    handlePending();
    ASSERT_EQ(table.count(), 1);
    const int opened = transport->opened;
    engine->probeAgain();
    // Two sends from the scan and two from probing again. Entry 2 is thus the first of the second
    // round, and its payload must be the same probe.
    EXPECT_EQ(transport->sent.size(), 4u) << "the probe left once more per LAN";
    EXPECT_EQ(transport->sent[2].payload, buildProbe(Protocol::IPAudioModule).toQByteArray());
    EXPECT_EQ(transport->opened, opened) << "the endpoint stays";
    EXPECT_EQ(table.count(), 1);

    // A multicast receiver joins an interface that came up since.
    transport->machine.front().up = false;
    // With interface 2 down, this scan joins on interface 3 only, which leaves one join for
    // probeAgain to add.
    engine->startScan(ScanChoice::one(Protocol::NDI), QString());
    // Forgets the sends so far, so that the count below covers probeAgain alone: one for each of
    // the two LANs.
    transport->sent.clear();
    transport->machine.front().up = true;
    engine->probeAgain();
    ASSERT_EQ(transport->socketsAt(5353).size(), 1u);
    EXPECT_EQ(transport->socketsAt(5353).front()->joins.size(), 2u);
    EXPECT_EQ(transport->sent.size(), 2u);
    EXPECT_EQ(engine->choice(), ScanChoice::one(Protocol::NDI));
}

// ---- Many interfaces, refused joins, none at all ----

TEST_F(ScanEngineTest, AReceiverTakesMoreSocketsWhereOneMayNotJoinMoreGroups) {
    transport->machine.clear();
    for (int k = 0; k < 25; ++k)
        transport->machine.push_back(fakeInterface(k + 2, qPrintable(QStringLiteral("10.88.%1.1").arg(k))));
    engine->startScan(ScanChoice::one(Protocol::LiveWire), QString());
    const auto sockets = transport->socketsAt(4001);
    // One socket takes at most 20 memberships, so 25 interfaces need a second one for the
    // remaining 5. The second must listen as well, or traffic of those five groups would be lost.
    ASSERT_EQ(sockets.size(), 2u);
    EXPECT_EQ(sockets[0]->joins.size(), 20u);
    EXPECT_EQ(sockets[1]->joins.size(), 5u);
    EXPECT_TRUE(sockets[1]->listening());
    EXPECT_EQ(engine->receiveStats().joinedInterfaces, 25);
    EXPECT_EQ(transport->sent.size(), 25u) << "the probe leaves once per LAN, from the first socket";

    // Where the system allows fewer, a refused join moves on to a new socket.
    transport->membershipsPerSocket = 7;
    engine->startScan(ScanChoice::one(Protocol::SAP), QString());
    // At 7 memberships a socket, 25 joins split into 7, 7, 7 and 4. The join that hits the limit
    // is tried again on a new socket, so it does not count as failed.
    EXPECT_EQ(transport->socketsAt(9875).size(), 4u);
    EXPECT_EQ(engine->receiveStats().joinedInterfaces, 25);
    EXPECT_EQ(engine->receiveStats().failedJoins, 0);
}

TEST_F(ScanEngineTest, ARefusedJoinCostsThatInterfaceOnlyUnlessEveryJoinIsRefused) {
    // Holds interface indexes. Interface 2 refuses while interface 3 still joins, so the scan goes
    // on with partial reception and reports the refusal through its status instead of an
    // exception.
    transport->refusedJoins = {2};
    engine->startScan(ScanChoice::one(Protocol::NDI), QString());
    EXPECT_TRUE(engine->multicastReceiverOpen());
    EXPECT_EQ(engine->receiveStats().joinedInterfaces, 1);
    EXPECT_EQ(engine->receiveStats().failedJoins, 1);
    EXPECT_EQ(engine->status().refusedJoins, QStringList{QStringLiteral("eth2: No buffer space available")});
    // The injection returns true when an open socket takes the datagram in, which shows that the
    // receiver works through the interface that did join.
    EXPECT_TRUE(transport->inject(5353, fixtures::ndiAnswer(), "10.77.2.10", 5353, 3));

    // The open receiver tries again at the next scan of its group: same rule.
    transport->refusedJoins.clear();
    // DanteDevice shares NDI's group, so the receiver stays open and only the join that failed is
    // tried again. The counters and the status describe the present state, so the earlier failure
    // disappears from both.
    engine->startScan(ScanChoice::one(Protocol::DanteDevice), QString());
    EXPECT_EQ(engine->receiveStats().joinedInterfaces, 2);
    EXPECT_EQ(engine->receiveStats().failedJoins, 0);
    EXPECT_TRUE(engine->status().refusedJoins.isEmpty());

    // SAP needs another group, and now neither interface can join it. A receiver without a single
    // membership would hear nothing, so this is an error, not a partial success.
    transport->refusedJoins = {2, 3};
    try {
        engine->startScan(ScanChoice::one(Protocol::SAP), QString());
        ADD_FAILURE() << "a receiver joined nowhere counts as open";
    } catch (const ScanError& error) {
        EXPECT_EQ(error.kind(), ScanError::Kind::JoinRefused);
        EXPECT_EQ(error.message(), QStringLiteral("No buffer space available"));
    }
    EXPECT_FALSE(engine->multicastReceiverOpen());
    // The refusals stay readable after the exception, one line for each interface, because the
    // exception itself carries only the system's reason.
    EXPECT_EQ(engine->status().refusedJoins,
              (QStringList{QStringLiteral("eth2: No buffer space available"), QStringLiteral("eth3: No buffer space available")}));
}

TEST_F(ScanEngineTest, AnOpenReceiverFollowsInterfacesThatComeAndGo) {
    engine->startScan(ScanChoice::one(Protocol::LiveWire), QString());
    ASSERT_EQ(transport->socketsAt(4001).size(), 1u);
    // The reference is used during the whole wait below, so it relies on the engine keeping this
    // very socket; the count of opened sockets at the end confirms that.
    const FakeTransport::Socket& socket = *transport->socketsAt(4001).front();
    ASSERT_EQ(socket.joins.size(), 2u);
    const int opened = transport->opened;

    // The second adapter is unplugged and comes back under a new index.
    transport->machine = {fakeInterface(2, "10.77.1.1"), fakeInterface(5, "10.77.2.1")};
    // Recomputed on every pass, since the joins change while events are processed. A set serves
    // here because the order of joining does not matter.
    const auto joinedIndices = [&] {
        std::set<int> indices;
        for (const auto& join : socket.joins) indices.insert(join.interfaceIndex);
        return indices;
    };
    QElapsedTimer waited;
    waited.start();
    // No scan or probe is started: the engine must notice the change by itself, while events are
    // processed. The loop ends as soon as the joins are right, and after 10 seconds at the latest.
    while (joinedIndices() != std::set<int>{2, 5} && waited.elapsed() < 10000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    EXPECT_EQ(joinedIndices(), (std::set<int>{2, 5}));
    // Exactly one leave: index 3 is gone. Interface 2 is unchanged, so its membership must not be
    // dropped and joined again, which would lose datagrams in between.
    EXPECT_EQ(transport->leaves, 1) << "the vanished interface's membership was left";
    EXPECT_EQ(transport->opened, opened) << "the receiver stays";
    EXPECT_EQ(engine->receiveStats().joinedInterfaces, 2);
}

// The system's words after ours are the kernel's (tests/network/EngineNetworkTest.cpp).
TEST_F(ScanEngineTest, WithNoInterfaceUpTheScanSaysSoAndWorksOnceOneIsUp) {
    transport->machine.clear();
    // Index 0 names no particular interface. Refusing it for joins, and for sends below, closes
    // the way out that is left when the interface list is empty.
    transport->refusedJoins = {0};
    transport->refusedSends = {0};
    // One broadcast protocol and three multicast groups, because the two kinds fail in different
    // places: the first when its probe cannot leave, the others already when joining.
    for (int protocol : {Protocol::IPAudioModule, Protocol::NDI, Protocol::SAP, Protocol::LiveWire}) {
        SCOPED_TRACE(protocol);
        try {
            engine->startScan(ScanChoice::fromIndex(protocol), QString());
            ADD_FAILURE() << "the scan found a way out";
        } catch (const ScanError& error) {
            EXPECT_EQ(error.kind(), ScanError::Kind::NoInterfaceUp) << error.what();
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("No IPv4 network interface is up ("))) << error.what();
        }
        // An endpoint listens for what comes in anyway; a group receiver has nothing to join on.
        EXPECT_EQ(engine->udpEndpointOpen(), protocol == Protocol::IPAudioModule);
        EXPECT_FALSE(engine->multicastReceiverOpen());
        EXPECT_EQ(engine->status().interfacesUp, 0) << "what the status line tells";
    }

    // Every protocol at once: the one cause is said once, not once a protocol.
    try {
        engine->startScan(ScanChoice::all(), QString());
        ADD_FAILURE() << "the scan found a way out";
    } catch (const ScanError& error) {
        EXPECT_TRUE(error.message().startsWith(QStringLiteral("No IPv4 network interface is up ("))) << error.what();
        // Several protocols fail here for one reason, and a line break would mean that the message
        // repeats it. The failures behind it are still kept one by one in the exception.
        EXPECT_FALSE(error.message().contains(u'\n')) << error.what();
        EXPECT_FALSE(error.failures().empty());
    }

    // A cable goes in: the next scans work, no restart needed.
    transport->machine = {fakeInterface(2, "10.77.1.1")};
    // The refusals of index 0 are still set. The scan works because its join now names interface
    // 2, so a recovered machine does not depend on index 0.
    EXPECT_NO_THROW(engine->startScan(ScanChoice::one(Protocol::SAP), QString()));
    EXPECT_TRUE(engine->multicastReceiverOpen());
    EXPECT_NO_THROW(engine->startScan(ScanChoice::one(Protocol::IPAudioModule), QString()));
    EXPECT_TRUE(engine->udpEndpointOpen());
}

// ---- Which decoder a datagram reaches ----

struct RoutingCase {
    const char* name;
    int protocol;
    quint16 port;
    // A function, not bytes, so that the fixture is built only when its case runs and not while
    // the static tables are initialised.
    QByteArray (*reply)();
    const char* hostName;  // the row the protocol's decoder makes of it
};

// Wrappers with one common signature, so that the case tables can hold them as plain function
// pointers.
QByteArray ipAudioModuleReply() { return fixtures::ipAudioModuleReply(); }
QByteArray tavelornReply() { return fixtures::tavelornReply(); }
QByteArray ndiAnswer() { return fixtures::ndiAnswer(); }
QByteArray sapAnnouncement() { return fixtures::sapAnnouncement(); }
QByteArray artPollReply() { return fixtures::artPollReply(); }
QByteArray liveWireAdvertisement() { return fixtures::liveWireAdvertisement(); }

class ScanRouting : public ScanEngineTest, public testing::WithParamInterface<RoutingCase> {};

TEST_P(ScanRouting, AReplyReachesTheDecoderOfTheProtocolInForce) {
    const RoutingCase& c = GetParam();
    engine->startScan(ScanChoice::fromIndex(c.protocol), QString());
    // Each fixture is a well-formed reply of its own protocol, so the host name it yields shows
    // which decoder read it; a wrong decoder would give another name or no row.
    ASSERT_TRUE(transport->inject(c.port, c.reply(), QStringLiteral("10.0.0.7")));
    handlePending();
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.rowAt(0).hostName, QString::fromUtf8(c.hostName));
}

INSTANTIATE_TEST_SUITE_P(
    EveryProtocol, ScanRouting,
    testing::Values(
        RoutingCase{"IPAudioModule", Protocol::IPAudioModule, 30718, ipAudioModuleReply, "MIX-8 Rack"},
        RoutingCase{"Tavelorn", Protocol::Tavelorn, 30303, tavelornReply, "AMP-ROOM-2"},
        RoutingCase{"NDI", Protocol::NDI, 5353, ndiAnswer, "Camera 1"},
        RoutingCase{"SAP", Protocol::SAP, 9875, sapAnnouncement, "Stage Left"},
        RoutingCase{"ArtNet", Protocol::ArtNet, 6454, artPollReply, "OLA Server"},
        RoutingCase{"LiveWire", Protocol::LiveWire, 4001, liveWireAdvertisement, "Studio A Mic 1"}),
    [](const testing::TestParamInfo<RoutingCase>& info) { return std::string(info.param.name); });

// ---- What never reaches a decoder ----

// A datagram taken in during one scan and not yet handled when the next scan
// starts is dropped and counted, whatever the two scans' sockets: never decoded
// under the next scan's protocol (an IP Audio Module reply, which its decoder
// or protocol 0's would list).
struct EarlierScanCase {
    const char* name;
    ScanChoice first;
    // Must be a port that the first scan has open, or the injection finds no socket and the
    // assertion on it stops the test.
    quint16 takenInAt;  // a port the first scan listens on
    ScanChoice second;
    // True where the second scan listens at 30718 and lists module replies. The test then goes on
    // to show that only the old datagram was dropped.
    bool secondDecodesTheReply = false;  // a module reply it takes in at 30718 is a row
};

class EarlierScan : public ScanEngineTest, public testing::WithParamInterface<EarlierScanCase> {};

// The datagram is queued but not handled when the second scan starts. It was taken in under the
// first scan, so it has to be recognised as old even where the second scan uses the same port and
// decoder.
TEST_P(EarlierScan, ADatagramTakenInBeforeAScanIsDroppedNotDecodedUnderTheNewProtocol) {
    const EarlierScanCase& c = GetParam();
    engine->startScan(c.first, QString());
    ASSERT_TRUE(transport->inject(c.takenInAt, fixtures::ipAudioModuleReply()));  // taken in, not yet handled
    engine->startScan(c.second, QString());
    handlePending();
    EXPECT_EQ(table.rowCount(), 0);
    // An old datagram is counted as a drop and not as handled, so the two counters never cover the
    // same datagram.
    EXPECT_EQ(engine->receiveStats().datagramsHandled, 0);
    EXPECT_EQ(engine->receiveStats().earlierScanDrops, 1);

    if (!c.secondDecodesTheReply) return;
    // The same bytes from another address: if the drop depended on content or port, this one would
    // vanish as well. The drop count staying at 1 rules that out.
    transport->inject(30718, fixtures::ipAudioModuleReply(), QStringLiteral("10.0.0.8"));
    handlePending();
    ASSERT_EQ(table.rowCount(), 1) << "what this scan takes in is decoded";
    EXPECT_EQ(table.rowAt(0).ip, QStringLiteral("10.0.0.8"));
    EXPECT_EQ(engine->receiveStats().earlierScanDrops, 1);
}

// IPAudioModuleTwice is the hardest case: nothing differs between the scans but their order.
// ArtNetThenNoProtocol shows that index -1 still decodes module replies, and AllThenIPAudioModule
// that leaving a scan of everything follows the same rule.
INSTANTIATE_TEST_SUITE_P(
    Sequences, EarlierScan,
    testing::Values(
        EarlierScanCase{"TavelornThenIPAudioModule", ScanChoice::one(Protocol::Tavelorn), 30303,
                        ScanChoice::one(Protocol::IPAudioModule), true},
        EarlierScanCase{"IPAudioModuleThenTavelorn", ScanChoice::one(Protocol::IPAudioModule), 30718,
                        ScanChoice::one(Protocol::Tavelorn)},
        EarlierScanCase{"IPAudioModuleTwice", ScanChoice::one(Protocol::IPAudioModule), 30718,
                        ScanChoice::one(Protocol::IPAudioModule), true},
        EarlierScanCase{"ArtNetThenNoProtocol", ScanChoice::one(Protocol::ArtNet), 6454, ScanChoice::fromIndex(-1), true},
        EarlierScanCase{"ArtNetThenNDI", ScanChoice::one(Protocol::ArtNet), 6454, ScanChoice::one(Protocol::NDI)},
        EarlierScanCase{"AllThenIPAudioModule", ScanChoice::all(), 30718, ScanChoice::one(Protocol::IPAudioModule), true}),
    [](const testing::TestParamInfo<EarlierScanCase>& info) { return std::string(info.param.name); });

TEST_F(ScanEngineTest, AnyProbeFromAnyoneIsDropped) {
    engine->startScan(ScanChoice::one(Protocol::SAP), QString());
    int probes = 0;
    // Every protocol's probe is sent to the SAP port, from a port that is not SAP's. Recognition
    // therefore has to rest on the payload, not on the scan in force or on the sender.
    for (const int protocol : kProtocolIndexes) {
        const QByteArray probe = buildProbe(protocol).toQByteArray();
        transport->inject(9875, probe, QStringLiteral("10.77.1.1"), 5353);
        // Empty probes are injected as well but are not expected among the probe drops; otherwise
        // an empty datagram would match the probe of a protocol that has none.
        probes += probe.isEmpty() ? 0 : 1;
    }
    // A real announcement, as a control: it must pass the same filter and be the one datagram
    // handled.
    transport->inject(9875, fixtures::sapAnnouncement(), QStringLiteral("10.77.1.9"));
    handlePending();
    EXPECT_EQ(probes, kProtocolCount - 3) << "all but the empty ones of SAP, sACN and PTP";
    EXPECT_EQ(engine->receiveStats().probeDrops, probes);
    EXPECT_EQ(engine->receiveStats().datagramsHandled, 1);
    EXPECT_EQ(table.rowCount(), 1);
}

TEST_F(ScanEngineTest, AFaultWhileDecodingIsCountedAndTheNextDatagramIsHandled) {
    engine->startScan(ScanChoice::one(Protocol::Tavelorn), QString());
    bool failed = false;
    table.setLocalAddressQuery([&]() -> QString {
        // The exchange returns the old value: false on the first call, which throws, and true from
        // then on. So the fault hits the first datagram alone, from within the table code that its
        // decoder uses.
        if (!std::exchange(failed, true)) throw std::runtime_error("no address list");
        return QString();
    });
    transport->inject(30303, fixtures::tavelornReply(), QStringLiteral("10.0.0.7"));
    transport->inject(30303, fixtures::tavelornReply(), QStringLiteral("10.0.0.8"));
    handlePending();
    EXPECT_EQ(engine->receiveStats().decoderFaults, 1);
    // The datagram that failed counts as handled too, and as a fault besides. The second yields
    // the only row, so the exception neither ended the queue nor left a partial row.
    EXPECT_EQ(engine->receiveStats().datagramsHandled, 2);
    ASSERT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.rowAt(0).ip, QStringLiteral("10.0.0.8"));
}

TEST_F(ScanEngineTest, TheQueueToTheEngineThreadIsBoundedAndCountsWhatItDrops) {
    engine->startScan(ScanChoice::one(Protocol::ArtNet), QString());
    // At 8192 bytes each, 4096 datagrams make 33,554,432 bytes, which is the 32 MiB limit. Of 5000
    // injected without a turn of the event loop, 904 find no room.
    const QByteArray large(8192, 'x');
    for (int i = 0; i < 5000; ++i) transport->inject(6454, large);
    handlePending();
    const ReceiveStats stats = engine->receiveStats();
    EXPECT_EQ(stats.datagramsHandled, 4096) << "32 MiB of 8 KiB datagrams";
    EXPECT_EQ(stats.queueDrops, 5000 - 4096);
    // Handling the backlog must give its bytes back. If the engine only ever added them up, these
    // ten would be dropped as well.
    for (int i = 0; i < 10; ++i) transport->inject(6454, large);
    handlePending();
    EXPECT_EQ(engine->receiveStats().datagramsHandled, 4096 + 10) << "room again once handled";
}

// ---- Every protocol at once ----

QByteArray danteControllerAnswer() {
    // Both replacements keep the length, "ddm-d" to "ddm-c" and "_udp" to "_tcp", so the length
    // bytes and offsets inside the DNS message stay right.
    QByteArray bytes = fixtures::danteAnswer();
    return bytes.replace("ddm-d", "ddm-c").replace("_udp", "_tcp");
}
QByteArray danteDeviceAnswer() { return fixtures::danteAnswer(); }

// Port 5353 appears once although five protocols use it: they share one receiver. A second socket
// there would make the multisets differ.
const std::multiset<quint16> kEveryPort{30718, 30303, 5353, 9875, 6454, 4001, 5568, 320};

TEST_F(ScanEngineTest, AScanOfAllProtocolsOpensEveryReceiverAndSendsEveryProbe) {
    engine->startScan(ScanChoice::all(), QString());
    EXPECT_TRUE(engine->choice().isAll());
    EXPECT_EQ(transport->openPorts(), kEveryPort) << "one receiver per port and group";
    for (const ProbeCase& c : kProbeCases) {
        SCOPED_TRACE(c.name);
        const QByteArray probe = buildProbe(c.protocol).toQByteArray();
        std::vector<int> through;
        for (const auto& sent : transport->sent) {
            // Sends are assigned to a protocol by payload alone, which works because the probes
            // differ from one another, even among those that go to the same group and port.
            if (sent.payload != probe) continue;
            EXPECT_EQ(sent.to, QHostAddress(QString::fromLatin1(c.to)));
            EXPECT_EQ(sent.port, c.toPort);
            EXPECT_EQ(sent.fromPort, c.fromPort);
            through.push_back(sent.interfaceIndex);
        }
        EXPECT_EQ(through, (c.to ? std::vector<int>{2, 3} : std::vector<int>{})) << "once per LAN, SAP only listens";
    }
    EXPECT_EQ(transport->sent.size(), 18u);
    for (quint16 port : {5353, 9875, 4001, 5568, 320}) EXPECT_EQ(transport->socketsAt(port).front()->joins.size(), 2u) << port;

    // Again: the same receivers, made anew; probing again keeps them.
    engine->startScan(ScanChoice::all(), QString());
    EXPECT_EQ(transport->openPorts(), kEveryPort);
    const int opened = transport->opened;
    engine->probeAgain();
    EXPECT_EQ(transport->opened, opened);
    // Three rounds of 18: the first scan, the second, and probeAgain. The list of sends is never
    // cleared in this test.
    EXPECT_EQ(transport->sent.size(), 54u);

    // A scan of one protocol closes them all but its own.
    engine->startScan(ScanChoice::one(Protocol::ArtNet), QString());
    EXPECT_EQ(transport->openPorts(), std::multiset<quint16>{6454});
    // Passes through a single multicast scan first, so that the full set has to be reached from a
    // state with only the receiver at 5353 open.
    engine->startScan(ScanChoice::one(Protocol::NDI), QString());
    engine->startScan(ScanChoice::all(), QString());
    EXPECT_EQ(transport->openPorts(), kEveryPort);
}

struct AmongAllCase {
    const char* name;
    quint16 port;
    QByteArray (*reply)();
    int protocol;  // whose row it makes
};

// Kept in catalogue order, because the test walks the sorted table with a running position and
// expects the rows in this sequence.
const AmongAllCase kAmongAllCases[] = {
    {"IPAudioModule", 30718, ipAudioModuleReply, Protocol::IPAudioModule},
    {"Tavelorn", 30303, tavelornReply, Protocol::Tavelorn},
    {"NDI", 5353, ndiAnswer, Protocol::NDI},
    {"DanteController", 5353, danteControllerAnswer, Protocol::DanteController},
    {"DanteDevice", 5353, danteDeviceAnswer, Protocol::DanteDevice},
    {"SAP", 9875, sapAnnouncement, Protocol::SAP},
    {"ArtNet", 6454, artPollReply, Protocol::ArtNet},
    {"LiveWire", 4001, liveWireAdvertisement, Protocol::LiveWire},
};

TEST_F(ScanEngineTest, AmongAllADatagramIsDecodedByTheProtocolOfItsReceiverAmongItsOwnRows) {
    engine->startScan(ScanChoice::all(), QString());
    // From one address, in reverse catalogue order, each twice.
    for (int round = 0; round < 2; ++round)
        for (auto c = std::rbegin(kAmongAllCases); c != std::rend(kAmongAllCases); ++c)
            ASSERT_TRUE(transport->inject(c->port, c->reply(), QStringLiteral("10.0.0.7"))) << c->name;
    // Another protocol's reply at a port changes nothing there.
    transport->inject(30303, fixtures::artPollReply(), QStringLiteral("10.0.0.7"));
    // A reply with a valid format at the wrong port: it belongs to the mDNS receiver here, so it
    // must not reach Tavelorn's decoder and touch that row.
    transport->inject(5353, fixtures::tavelornReply(), QStringLiteral("10.0.0.7"));
    handlePending();

    const int ipAudioModuleRows = 2;  // every reply of that protocol adds a row
    // Eight protocols with one row each, plus the extra module row: 8 + 2 - 1 = 9. For the other
    // seven the second round updates the existing row.
    ASSERT_EQ(table.count(), int(std::size(kAmongAllCases)) + ipAudioModuleRows - 1);
    int position = 0;
    for (const AmongAllCase& c : kAmongAllCases) {
        SCOPED_TRACE(c.name);
        // Positions 0 and 1 are the module's, Tavelorn's is 2, and so on up to LiveWire at 8. The
        // injections ran in reverse, so this order comes from the table and not from arrival.
        const int rows = c.protocol == Protocol::IPAudioModule ? ipAudioModuleRows : 1;
        for (int k = 0; k < rows; ++k, ++position) {
            EXPECT_EQ(table.rowAt(position).protocol, c.protocol) << "catalogue order at one address";
            EXPECT_EQ(table.data(table.index(position, DeviceTable::ProtocolColumn)).toString(), protocolLabel(c.protocol));
        }
    }
    // A goodbye of the NDI source removes the NDI row only.
    QByteArray goodbye = fixtures::ndiAnswer();
    // These four bytes are the record's lifetime: a 12-byte DNS header, 17 bytes for the name
    // _ndi._tcp.local, then 2 for the type and 2 for the class put it at offset 33. In mDNS a
    // lifetime of zero withdraws the record.
    goodbye.replace(33, 4, QByteArray(4, '\0'));
    transport->inject(5353, goodbye, QStringLiteral("10.0.0.7"));
    handlePending();
    EXPECT_EQ(table.count(), 8);
    EXPECT_EQ(table.findRowByIP(QStringLiteral("10.0.0.7"), Protocol::NDI), -1);
}

// One message may carry the instances of several mDNS protocols (avahi puts
// every service of its host into one): the NDI answer first in it makes the
// NDI row, and NMOS and RAVENNA, which read every record, still make theirs.
// A message that is not whole changes nothing and is counted.
TEST_F(ScanEngineTest, AmongAllEveryProtocolThatReadsEveryRecordReadsTheMessage) {
    engine->startScan(ScanChoice::all(), QString());
    const QByteArray announcement = fixtures::avahiServicesAnnouncement();
    transport->inject(5353, announcement, QStringLiteral("10.0.0.9"));
    transport->inject(5353,
                      MdnsMessage()
                          .ptr("_ndi._tcp.local", "PC (Cam)", "_ndi._tcp.local")
                          .ptr("_nmos-node._tcp.local", "Cam", "_nmos-node._tcp.local")
                          .ptr("_ravenna._sub._rtsp._tcp.local", "Rack", "_rtsp._tcp.local"),
                      QStringLiteral("10.0.0.8"));
    // One byte short, from an address of its own: if any record were taken before the message
    // proved incomplete, extra rows would appear in the comparison below.
    transport->inject(5353, announcement.chopped(1), QStringLiteral("10.0.0.10"));
    handlePending();
    std::multiset<int> protocols;
    for (int i = 0; i < table.rowCount(); ++i) protocols.insert(table.rowAt(i).protocol);
    // The hand-built message gives one row each for NDI, NMOS and RAVENNA; the other two NMOS rows
    // and the second RAVENNA row come from the announcement.
    EXPECT_EQ(protocols, (std::multiset<int>{Protocol::NDI, Protocol::NMOS, Protocol::NMOS, Protocol::NMOS,
                                             Protocol::RAVENNA, Protocol::RAVENNA}));
    EXPECT_EQ(engine->receiveStats().malformed, 1);
}

TEST_F(ScanEngineTest, AmongAllAPortThatCannotBeOpenedFailsItsProtocolsOnly) {
    transport->heldPorts = {5353};
    try {
        engine->startScan(ScanChoice::all(), QString());
        ADD_FAILURE() << "the failure went unsaid";
    } catch (const ProtocolsFailed& error) {
        const QString refused = QString::fromLatin1(kBindRefused);
        // One socket fails, but each of the five protocols that depend on it gets its own line, in
        // catalogue order, so the user sees everything that is not being scanned.
        EXPECT_EQ(error.message(), QStringList({"NDI could not listen: " + refused,
                                                "Dante Controller could not listen: " + refused,
                                                "Dante Device could not listen: " + refused,
                                                "NMOS could not listen: " + refused, "RAVENNA could not listen: " + refused})
                                       .join(u'\n'));
    }
    EXPECT_EQ(transport->openPorts(), (std::multiset<quint16>{30718, 30303, 9875, 6454, 4001, 5568, 320}));
    // IPAudioModule, Tavelorn, ArtNet and LiveWire still send, each to two LANs. The mDNS probes
    // stay away, as they have no socket to leave from.
    EXPECT_EQ(transport->sent.size(), 8u) << "the other four probes left";
    transport->inject(30303, fixtures::tavelornReply(), QStringLiteral("10.0.0.7"));
    handlePending();
    EXPECT_EQ(table.count(), 1);

    // Probing again opens it once it is free.
    transport->heldPorts.clear();
    // Besides sending, probeAgain retries receivers that could not be opened, so a port freed
    // later needs no new scan and the rows found so far can stay.
    EXPECT_NO_THROW(engine->probeAgain());
    EXPECT_EQ(transport->openPorts(), kEveryPort);

    // A probe that cannot leave is said per protocol; the receivers stay.
    transport->refusedSends = {2, 3};
    try {
        engine->startScan(ScanChoice::all(), QString());
        ADD_FAILURE() << "the failure went unsaid";
    } catch (const ProtocolsFailed& error) {
        const QStringList lines = error.message().split(u'\n');
        // All nine protocols with a probe fail on both LANs, yet each gets one line, not one for
        // every interface. The three that only listen are unaffected.
        EXPECT_EQ(lines.size(), 9) << "every protocol that probes (not SAP, sACN, PTP)";
        EXPECT_TRUE(lines.front().startsWith(QStringLiteral("IP Audio Module: the probe could not leave: ")));
    }
    EXPECT_EQ(transport->openPorts(), kEveryPort);

    // Nothing could listen: the scan failed.
    transport->heldPorts = {30718, 30303, 5353, 9875, 6454, 4001, 5568, 320};
    // With no receiver at all the engine throws a plain ScanError. ProtocolsFailed is the milder
    // kind, after which the scan goes on, so it is caught first and counts as a failure here.
    try {
        engine->startScan(ScanChoice::all(), QString());
        ADD_FAILURE() << "a scan that listens nowhere went on";
    } catch (const ProtocolsFailed&) {
        ADD_FAILURE() << "said to go on";
    } catch (const ScanError& error) {
        // Every protocol has its line, and joining them takes one line break fewer than there are
        // protocols.
        EXPECT_EQ(error.message().count(u'\n'), kProtocolCount - 1);
    }
}

TEST_F(ScanEngineTest, AmongAllTheChosenAddressAppliesToTheProtocolsThatUseIt) {
    engine->startScan(ScanChoice::all(), QStringLiteral("10.77.2.1"));
    for (const ProbeCase& c : kProbeCases) {
        if (!c.to) continue;
        SCOPED_TRACE(c.name);
        const QByteArray probe = buildProbe(c.protocol).toQByteArray();
        std::vector<int> through;
        for (const auto& sent : transport->sent)
            if (sent.payload == probe) through.push_back(sent.interfaceIndex);
        // The catalogue decides who obeys the choice: a protocol that uses it sends through
        // interface 3 alone, the rest through both as if nothing were chosen.
        EXPECT_EQ(through, (protocolRecord(c.protocol).usesInterfaceChoice ? std::vector<int>{3} : std::vector<int>{2, 3}));
    }
    // Both replies come in through interface 2, which was not chosen. The module's is dropped
    // because its protocol follows the choice; ArtNet does not, so its row appears.
    transport->inject(30718, fixtures::ipAudioModuleReply(), QStringLiteral("10.77.1.10"), 30718, 2);
    transport->inject(6454, fixtures::artPollReply(), QStringLiteral("10.77.1.11"), 6454, 2);
    handlePending();
    ASSERT_EQ(table.count(), 1) << "the module's reply came in through another interface";
    EXPECT_EQ(table.rowAt(0).protocol, Protocol::ArtNet);

    // An address no interface holds fails the two protocols that use it.
    try {
        engine->startScan(ScanChoice::all(), QStringLiteral("10.99.0.1"));
        ADD_FAILURE() << "the failure went unsaid";
    } catch (const ProtocolsFailed& error) {
        // One line break means two lines: IPAudioModule and Tavelorn. Their ports, 30718 and
        // 30303, are the ones absent from the open ports below.
        EXPECT_EQ(error.message().count(u'\n'), 1) << error.what();
    }
    EXPECT_EQ(transport->openPorts(), (std::multiset<quint16>{5353, 9875, 6454, 4001, 5568, 320}));
}

TEST_F(ScanEngineTest, ARowKnowsWhenAndThroughWhichInterfaceItWasLastHeard) {
    // Run for a single scan and for all protocols, since a row must carry its protocol and origin
    // in both modes. Each scan starts with an empty table, so the count of 1 holds in both rounds.
    for (ScanChoice choice : {ScanChoice::one(Protocol::Tavelorn), ScanChoice::all()}) {
        SCOPED_TRACE(choice.index());
        engine->startScan(choice, QString());
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        transport->inject(30303, fixtures::tavelornReply(), QStringLiteral("10.77.2.9"), 30303, 3);
        handlePending();
        ASSERT_EQ(table.count(), 1);
        // A copy, because the second reply changes the row in place and the old time is needed for
        // the comparison.
        const DeviceRow first = table.rowAt(0);
        EXPECT_EQ(first.protocol, Protocol::Tavelorn);
        EXPECT_EQ(first.interfaceAddress, QStringLiteral("10.77.2.1"));
        EXPECT_GE(first.lastSeenMSecs, before);
        EXPECT_LE(first.lastSeenMSecs, QDateTime::currentMSecsSinceEpoch());

        // The time has millisecond resolution; without a pause both replies could fall into the
        // same millisecond and the strict comparison would fail.
        QThread::msleep(5);
        transport->inject(30303, fixtures::tavelornReply(), QStringLiteral("10.77.2.9"), 30303, 2);
        handlePending();
        EXPECT_GT(table.rowAt(0).lastSeenMSecs, first.lastSeenMSecs) << "an update is a hearing";
        // The sender is unchanged, but its reply came in through interface 2 this time, so the row
        // now shows that interface's address instead of 10.77.2.1.
        EXPECT_EQ(table.rowAt(0).interfaceAddress, QStringLiteral("10.77.1.1"));
    }
}

}  // namespace
