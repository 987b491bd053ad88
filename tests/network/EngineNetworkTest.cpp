// The scan engine on a private LAN: a host namespace with two interfaces and no
// default route (the usual isolated audio network), one device on each segment:
// what needs real interfaces (joins as interfaces come and go, the receive
// buffers, a burst, a host without a network). The engine's rules themselves
// are tested on a fake transport (tests/scan/ScanEngineTest.cpp).

#include "LabTest.h"

#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "scan/ScanEngine.h"
#include "scan/UdpReceiver.h"
#include "tests/support/ModuleReplies.h"
#include "tests/support/PortRefusal.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

const char* const kHostA = "10.77.1.1";
const char* const kHostB = "10.77.2.1";
const char* const kDeviceA = "10.77.1.10";
const char* const kDeviceB = "10.77.2.10";

// Runs the engine thread's event loop until `done` holds or `timeout` passes.
template <typename Predicate>
bool pumpUntil(Predicate done, std::chrono::milliseconds timeout = 15s) {
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeout.count()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

void pumpFor(std::chrono::milliseconds time) {
    pumpUntil([] { return false; }, time);
}

// Sends datagrams from a device's namespace, to `to`:`port`.
void sendFromDevice(lab::Lab& lab, const std::string& device, const char* to, quint16 port,
                    const std::vector<QByteArray>& payloads) {
    lab::UdpSend send{.to = std::string(to) + ":" + std::to_string(port)};
    for (const QByteArray& payload : payloads) send.payloads.emplace_back(payload.begin(), payload.end());
    lab.udpSend(device, send);
}

class ScanEngineNetworkTest : public testing::Test {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        lab.emplace();
        lab->addHost({std::string(kHostA) + "/24", std::string(kHostB) + "/24"}, false);
        lab->addDevice("a", std::string(kDeviceA) + "/24", 0);
        lab->addDevice("b", std::string(kDeviceB) + "/24", 1);
    }
    // The engine lives in the host namespace: it is made after entering it.
    ScanEngine& engine() {
        if (!engine_) {
            lab->enterHost();
            engine_ = std::make_unique<ScanEngine>(table);
        }
        return *engine_;
    }
    void TearDown() override { engine_.reset(); }

    std::optional<lab::Lab> lab;
    DeviceTable table;
    std::unique_ptr<ScanEngine> engine_;
};

TEST_F(ScanEngineNetworkTest, AScanOfTheSameGroupKeepsTheReceiverAndJoinsInterfacesThatCameUp) {
    engine();
    lab->exec("host", {"ip", "link", "set", "eth1", "down"});
    engine().startScan(ScanChoice::one(Protocol::NDI), QString());
    lab->exec("host", {"ip", "link", "set", "eth1", "up"});
    sendFromDevice(*lab, "a", "224.0.0.251", 5353, {QByteArray("before")});
    ASSERT_TRUE(pumpUntil([&] { return engine().receiveStats().datagramsHandled == 1; }));

    engine().startScan(ScanChoice::one(Protocol::DanteController), QString());
    EXPECT_TRUE(engine().multicastReceiverOpen());
    sendFromDevice(*lab, "b", "224.0.0.251", 5353, {QByteArray("on the new interface")});
    EXPECT_TRUE(pumpUntil([&] { return engine().receiveStats().datagramsHandled == 2; }));
}

TEST_F(ScanEngineNetworkTest, SAPSendsNothingAndListensOnItsGroupOnEveryInterface) {
    auto& atA = lab->udpListen("a", 9875, {.group = "239.255.255.255", .timeoutSeconds = 1.0});
    engine().startScan(ScanChoice::one(Protocol::SAP), QString());
    EXPECT_TRUE(atA.received().empty());

    // Announcements from both segments reach the receiver; an empty one does not.
    sendFromDevice(*lab, "a", "239.255.255.255", 9875, {QByteArray(), QByteArray("announcement a")});
    sendFromDevice(*lab, "b", "239.255.255.255", 9875, {QByteArray("announcement b")});
    EXPECT_TRUE(pumpUntil([&] { return engine().receiveStats().datagramsHandled == 2; }));
    pumpFor(200ms);
    EXPECT_EQ(engine().receiveStats().datagramsHandled, 2);
}

// The receive buffer the system grants each kind of socket, scan after scan,
// and none once the engine stops. (Which receivers each scan leaves open: on
// the fake transport, tests/scan/ScanEngineTest.cpp.)
TEST_F(ScanEngineNetworkTest, EveryReceiverGetsItsBufferScanAfterScan) {
    for (int protocol : {Protocol::IPAudioModule, Protocol::NDI, Protocol::DanteController, Protocol::SAP,
                         Protocol::LiveWire, Protocol::Tavelorn, Protocol::DanteDevice, Protocol::ArtNet, -1}) {
        SCOPED_TRACE(protocol);
        engine().startScan(ScanChoice::fromIndex(protocol), QString());
        const ReceiveStats stats = engine().receiveStats();
        EXPECT_EQ(stats.requestedBufferBytes, kRequestedReceiveBuffer);
        EXPECT_GT(stats.effectiveBufferBytes, 0);
        EXPECT_EQ(stats.repliesHeld, stats.effectiveBufferBytes / kBufferCostOfReply);
    }
    engine().stop();
    EXPECT_FALSE(engine().udpEndpointOpen());
    EXPECT_FALSE(engine().multicastReceiverOpen());
    EXPECT_EQ(engine().receiveStats().effectiveBufferBytes, 0);
}

// The system's words for a host without a network, and a cable put in (the
// engine's rule, and which receivers stay open, on the fake transport:
// tests/scan/ScanEngineTest.cpp).
TEST_F(ScanEngineNetworkTest, WithNoInterfaceUpAScanSaysSoAndWorksOnceOneIsUp) {
    engine();
    lab->exec("host", {"ip", "link", "set", "eth0", "down"});
    lab->exec("host", {"ip", "link", "set", "eth1", "down"});
    const struct {
        int protocol;
        int error;  // the system's word, after ours
    } cases[] = {
        {Protocol::IPAudioModule, ENETUNREACH},  // the probe finds no route
        {Protocol::NDI, ENODEV},                 // no interface to join the group on
        {Protocol::SAP, ENODEV},
        {Protocol::LiveWire, ENODEV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.protocol);
        try {
            engine().startScan(ScanChoice::fromIndex(c.protocol), QString());
            ADD_FAILURE() << "the scan found a route";
        } catch (const ScanError& error) {
            EXPECT_EQ(error.kind(), ScanError::Kind::NoInterfaceUp) << error.what();
#ifdef LUMIVESTA_PORTABLE_SOCKETS  // QUdpSocket words the system's errors its own way
            EXPECT_TRUE(error.message().startsWith(QStringLiteral("No IPv4 network interface is up ("))) << error.what();
#else
            EXPECT_EQ(error.message(), QStringLiteral("No IPv4 network interface is up (%1)").arg(qt_error_string(c.error)));
#endif
        }
    }

    // A cable goes in: the next scans work, no restart needed.
    lab->exec("host", {"ip", "link", "set", "eth0", "up"});
    EXPECT_NO_THROW(engine().startScan(ScanChoice::one(Protocol::SAP), QString()));
    EXPECT_TRUE(engine().multicastReceiverOpen());
    EXPECT_NO_THROW(engine().startScan(ScanChoice::one(Protocol::IPAudioModule), QString()));
    EXPECT_TRUE(engine().udpEndpointOpen());
}

TEST_F(ScanEngineNetworkTest, NoReplyOfABurstIsLostWhileTheEngineThreadIsBusy) {
    engine().startScan(ScanChoice::one(Protocol::IPAudioModule), QString());
    std::vector<QByteArray> burst;
    for (int i = 0; i < 5000; ++i) burst.push_back(moduleReply(QByteArray::number(i)).leftJustified(239, '\0'));
    std::thread device([&] { sendFromDevice(*lab, "a", kHostA, 30718, burst); });
    QThread::msleep(200);  // the window is busy while the burst arrives
    device.join();
    EXPECT_TRUE(pumpUntil([&] { return table.rowCount() == 5000; }, 10s)) << table.rowCount();
    EXPECT_EQ(engine().receiveStats().kernelDrops, 0);
}

}  // namespace
