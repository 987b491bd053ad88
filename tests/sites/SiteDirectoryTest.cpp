// The reader's rules on a broker in memory: the list from retained messages,
// then news by seq and session; agents online and offline; stale devices; the
// will of a replaced connection; hostile messages counted, never listed; the
// broker lost and found again.

#include "support/FakeBroker.h"
#include "support/SiteFixtures.h"

#include "sites/SiteDirectory.h"

#include "table/RowIndex.h"

#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Feeds a SiteDirectory from a broker and client in memory and checks the device list, agent
// states and signals it makes of the messages. What a test publishes before startAndSettle reaches
// the directory as retained state, what it publishes later as news. After publishing, fake::settle
// must run before the result is read. The directory and the publishing helpers share this prefix;
// a topic is the prefix, then site, agent and the kind of message.
const QString kPrefix = QStringLiteral("lumivesta/v1");

AgentStatus onlineStatus(const QString& session) { return fixtures::onlineStatus(session, "north", "a1"); }

// The key comes from protocol and row alone, so calls that differ only in session or seq name the
// same device and the same topic. The tests vary extraInfo to see which of several messages was
// applied.
RemoteDevice device(const QString& ip, const QString& session, qint64 seq, const QString& extraInfo = "Desk") {
    RemoteDevice d;
    d.site = "north";
    d.agent = "a1";
    d.row = {.ip = ip, .hostName = "Desk", .macAddress = "", .extraInfo = extraInfo, .protocol = 1, .lastSeenMSecs = 1798797600000, .interfaceAddress = "10.0.0.1"};
    // Needs the filled row, so it stays after the assignment above.
    d.key = deviceKey(1, d.row);
    d.session = session;
    d.seq = seq;
    return d;
}

class SiteDirectoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Connected before any test starts the directory, so changes holds the whole history from
        // the first retained device on, in order.
        QObject::connect(&directory, &SiteDirectory::deviceAdded, [this](const RemoteDevice& d) { changes << "added " + d.row.ip; });
        QObject::connect(&directory, &SiteDirectory::deviceRemoved, [this](const RemoteDevice& d) { changes << "removed " + d.row.ip; });
        QObject::connect(&directory, &SiteDirectory::deviceChanged, [this](const RemoteDevice& d) {
            changes << QStringLiteral("changed %1%2").arg(d.row.ip, d.stale ? " stale" : "");
        });
    }

    // An offline payload carries only session and reason, and the tests leave site and agent empty
    // in an offline status. The topic then falls back to north/a1, the agent the other helpers
    // publish for.
    void publishStatus(const AgentStatus& status) {
        broker.publish(kPrefix + "/" + (status.online ? status.site : "north") + "/" + (status.online ? status.agent : "a1") + "/status",
                       status.online ? onlineStatusPayload(status) : offlineStatusPayload(status.session, status.reason), true);
    }
    void publishDevice(const RemoteDevice& d) {
        broker.publish(kPrefix + "/north/a1/device/" + d.key, devicePayload(d), true);
    }
    // Events are not retained: one sent before the directory has subscribed would be lost, so
    // tests send them after startAndSettle.
    void publishEvent(DeviceEvent event, const RemoteDevice& d) {
        broker.publish(kPrefix + "/north/a1/events", eventPayload({event, QDateTime::currentDateTimeUtc(), d}), false);
    }
    void startAndSettle() {
        directory.start();
        fake::settle();
    }
    bool staleAt(const QString& ip) const {
        for (const RemoteDevice& d : directory.devices())
            if (d.row.ip == ip) return d.stale;
        // An unknown address fails the test here; the false alone would let an EXPECT_FALSE on a
        // missing device pass.
        ADD_FAILURE() << "no device " << ip.toStdString();
        return false;
    }

    // The client refers to the broker and the directory to the client, so the order of these
    // members matters: they are built from top to bottom and destroyed in reverse.
    fake::Broker broker;
    fake::Client client{broker};
    SiteDirectory directory{client, kPrefix};
    QStringList changes;
};

TEST_F(SiteDirectoryTest, BuildsTheListFromRetainedMessagesAndSaysWhenTheyAreIn) {
    publishDevice(device("10.0.0.9", "S1", 3));
    publishStatus(onlineStatus("S1"));
    publishDevice(device("10.0.0.10", "S1", 4));
    int retainedIn = 0;
    QObject::connect(&directory, &SiteDirectory::retainedStateReceived, [&] {
        ++retainedIn;
        // Checked inside the slot, because a count taken after settling would not show whether the
        // devices came before the signal or after it.
        EXPECT_EQ(directory.deviceCount(), 2) << "every retained message came first";
    });
    startAndSettle();
    EXPECT_EQ(retainedIn, 1);
    EXPECT_EQ(directory.brokerState(), SiteDirectory::BrokerState::Connected);
    const std::vector<RemoteDevice> devices = directory.devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].row.ip, "10.0.0.10") << "in the list's order of IP texts";
    EXPECT_FALSE(devices[0].stale);
    EXPECT_FALSE(devices[1].stale);
    EXPECT_EQ(directory.onlineAgentCount(), 1);
    EXPECT_EQ(directory.agent("north", "a1")->status.version, "0.1.0");
}

TEST_F(SiteDirectoryTest, ListsDevicesByIpTextThenProtocolThenId) {
    // IPv4 texts and others, one address of two protocols, and one of two
    // sites whose ids ("a-b/..." before "a/...") order otherwise than their names.
    struct Held {
        QString site, agent, ip;
        int protocol;
    };
    const std::vector<Held> held{
        {"north", "a1", "10.0.0.9", 1},  {"north", "a1", "10.0.0.10", 1}, {"north", "a1", "fe80::1", 1},
        {"north", "a1", "10.0.0.9", 0},  {"a", "x", "10.0.0.9", 1},       {"a-b", "x", "10.0.0.9", 1},
        {"north", "a1", "10.0.0.", 1},   {"north", "a1", "Host-B", 1},    {"north", "a1", "host-a", 1},
    };
    std::vector<RemoteDevice> expected;
    for (const Held& h : held) {
        RemoteDevice d = device(h.ip, "S1", 1);
        d.site = h.site;
        d.agent = h.agent;
        d.row.protocol = h.protocol;
        // The key depends on the protocol, so it is made again after the change. A payload under a
        // key that is not its row's would be ignored.
        d.key = deviceKey(h.protocol, d.row);
        broker.publish(kPrefix + "/" + h.site + "/" + h.agent + "/device/" + d.key, devicePayload(d), true);
        expected.push_back(d);
    }
    startAndSettle();
    // States the expected order on its own, address text, then protocol, then id, so the
    // directory's list is checked against a separate sort.
    std::sort(expected.begin(), expected.end(), [](const RemoteDevice& a, const RemoteDevice& b) {
        if (a.row.ip != b.row.ip) return ipTextLess(a.row.ip, b.row.ip);
        if (a.row.protocol != b.row.protocol) return a.row.protocol < b.row.protocol;
        return a.id() < b.id();
    });
    QStringList want, got;
    for (const RemoteDevice& d : expected) want << d.id();
    for (const RemoteDevice& d : directory.devices()) got << d.id();
    EXPECT_EQ(got, want);
    EXPECT_EQ(got.first(), "north/a1/" + expected.front().key) << "10.0.0. first";
}

TEST_F(SiteDirectoryTest, TakesOnlyNewsBySeqAndSession) {
    publishStatus(onlineStatus("S1"));
    publishDevice(device("10.0.0.9", "S1", 5, "Desk 5"));
    startAndSettle();

    // The cases run in order on one directory and build on each other. The third raises the held
    // seq from 5 to 6; the fourth then has a far higher seq, 99, and must still fail because of
    // its session.
    const struct {
        const char* name;
        QString session;
        qint64 seq;
        bool applied;
    } cases[] = {
        {"an older seq of the session", "S1", 4, false},
        {"the same seq again", "S1", 5, false},
        {"a newer seq", "S1", 6, true},
        {"another session than the agent's latest", "S0", 99, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Made of session and seq, so it differs from the held text even when the seq is the same:
        // the device starts as "Desk 5", the repeated seq 5 would bring "Desk S1 5".
        const QString name = QStringLiteral("Desk %1 %2").arg(c.session).arg(c.seq);
        publishEvent(DeviceEvent::Updated, device("10.0.0.9", c.session, c.seq, name));
        fake::settle();
        ASSERT_EQ(directory.deviceCount(), 1);
        EXPECT_EQ(directory.devices()[0].row.extraInfo == name, c.applied);
    }
    // The agent's next session starts from 1 again; the older one is past.
    publishStatus(onlineStatus("S2"));
    publishEvent(DeviceEvent::Updated, device("10.0.0.9", "S2", 1, "Desk S2"));
    // Seq 7 is above both the 6 held before and the 1 of S2, so only the session can rule it out.
    publishEvent(DeviceEvent::Updated, device("10.0.0.9", "S1", 7, "Desk S1 7"));
    fake::settle();
    EXPECT_EQ(directory.devices()[0].row.extraInfo, "Desk S2");
}

TEST_F(SiteDirectoryTest, EventsAddUpdateAndRemoveAndSayWhichEventItWas) {
    publishStatus(onlineStatus("S1"));
    startAndSettle();
    std::vector<DeviceEvent> applied;
    bool duringEvent = false;
    QObject::connect(&directory, &SiteDirectory::eventApplied, [&](const RemoteEvent& e) { applied.push_back(e.event); });
    // Written anew at each added device, so the flag tells whether the latest one came through an
    // event. The device message further down must set it back to false.
    QObject::connect(&directory, &SiteDirectory::deviceAdded, [&] { duringEvent = directory.eventBeingApplied() != nullptr; });
    publishEvent(DeviceEvent::Added, device("10.0.0.9", "S1", 1));
    fake::settle();
    EXPECT_TRUE(duringEvent);
    publishEvent(DeviceEvent::Gone, device("10.0.0.9", "S1", 2));
    fake::settle();
    EXPECT_EQ(directory.deviceCount(), 0);
    publishDevice(device("10.0.0.9", "S1", 3));
    fake::settle();
    EXPECT_FALSE(duringEvent) << "a device message is no event";
    // An empty retained payload deletes the device. It shows up in changes as a removal but not in
    // applied, which stays at two events.
    broker.publish(kPrefix + "/north/a1/device/" + device("10.0.0.9", "S1", 3).key, {}, true);
    fake::settle();
    EXPECT_EQ(applied, (std::vector<DeviceEvent>{DeviceEvent::Added, DeviceEvent::Gone}));
    EXPECT_EQ(changes, (QStringList{"added 10.0.0.9", "removed 10.0.0.9", "added 10.0.0.9", "removed 10.0.0.9"}));
}

TEST_F(SiteDirectoryTest, DevicesOfAnOfflineAgentAreStaleAndFreshWhenItIsBack) {
    publishStatus(onlineStatus("S1"));
    publishDevice(device("10.0.0.9", "S1", 1));
    startAndSettle();
    EXPECT_FALSE(staleAt("10.0.0.9"));

    publishStatus({false, "S1", {}, {}, {}, {}, {}, {}, kReasonLost});
    fake::settle();
    EXPECT_TRUE(staleAt("10.0.0.9")) << "kept, not removed";
    EXPECT_EQ(directory.offlineAgentCount(), 1);

    // Back with a new session: stale until it says the device again.
    publishStatus(onlineStatus("S2"));
    fake::settle();
    EXPECT_TRUE(staleAt("10.0.0.9"));
    // Seq 1 was already seen, but under S1; with S2 the count starts again, so this message is
    // taken and ends the staleness.
    publishDevice(device("10.0.0.9", "S2", 1));
    fake::settle();
    EXPECT_FALSE(staleAt("10.0.0.9"));
    EXPECT_EQ(directory.onlineAgentCount(), 1);
    // The online status of S2 adds no entry: the device was stale before it and stays so, and only
    // a real change is signalled.
    EXPECT_EQ(changes, (QStringList{"added 10.0.0.9", "changed 10.0.0.9 stale", "changed 10.0.0.9"}));
}

TEST_F(SiteDirectoryTest, TheWillOfAReplacedConnectionIsIgnored) {
    publishStatus(onlineStatus("S2"));
    publishDevice(device("10.0.0.9", "S2", 1));
    startAndSettle();
    // A broker may send the will of a dropped connection after its successor has announced itself.
    // This one names S1 while the agent is at S2, so it must not take the agent offline.
    publishStatus({false, "S1", {}, {}, {}, {}, {}, {}, kReasonLost});
    fake::settle();
    EXPECT_TRUE(directory.agent("north", "a1")->online);
    EXPECT_FALSE(staleAt("10.0.0.9"));
    // The same kind of message with the current session does count, which shows that the session
    // made the difference above.
    publishStatus({false, "S2", {}, {}, {}, {}, {}, {}, kReasonStopped});
    fake::settle();
    EXPECT_FALSE(directory.agent("north", "a1")->online);
    EXPECT_EQ(directory.agent("north", "a1")->status.reason, "stopped");
}

TEST_F(SiteDirectoryTest, HostileMessagesAreCountedByReasonAndChangeNothing) {
    publishStatus(onlineStatus("S1"));
    publishDevice(device("10.0.0.9", "S1", 1));
    startAndSettle();
    QStringList told;
    QObject::connect(&directory, &SiteDirectory::messageIgnored,
                     [&](IgnoredReason reason, const QString&) { told << ignoredReasonText(reason); });
    // The payload says south but goes out under a north/a1 topic, so it claims a device for a site
    // that does not own the topic.
    RemoteDevice stranger = device("10.0.0.66", "S1", 2);
    stranger.site = "south";
    broker.publish(kPrefix + "/north/a1/device/" + stranger.key, devicePayload(stranger), true);
    broker.publish(kPrefix + "/north/a1/device/" + device("10.0.0.9", "S1", 9).key, "{\"ip\": 10}", true);
    // One byte over the limit, and no JSON either: the expected reason is "oversized", so the size
    // is judged before the content.
    broker.publish(kPrefix + "/north/a1/device/x", QByteArray(kMaxPayloadBytes + 1, '{'), true);
    broker.publish(kPrefix + "/north/a1/events", "not json", false);
    broker.publish(kPrefix + "/north/a1/status", R"({"state":"online"})", true);
    // Deletions (empty payloads) for an agent nobody announced add no agent.
    broker.publish(kPrefix + "/east/ghost/status", QByteArray(), true);
    broker.publish(kPrefix + "/east/ghost/device/k1", QByteArray(), true);
    fake::settle();
    // In the order of publishing. The two deletions sent last are valid messages and add no
    // reason, so seven messages give five entries.
    EXPECT_EQ(told, (QStringList{"wrong owner", "wrong content", "oversized", "not JSON", "wrong content"}));
    EXPECT_EQ(directory.ignoredTotal(), 5);
    EXPECT_EQ(directory.ignoredCounts()[static_cast<std::size_t>(IgnoredReason::WrongContent)], 2);
    EXPECT_EQ(directory.deviceCount(), 1);
    EXPECT_EQ(directory.devices()[0].row.extraInfo, "Desk");
    EXPECT_TRUE(directory.agent("north", "a1")->online);
    EXPECT_EQ(directory.agent("east", "ghost"), nullptr);
    EXPECT_EQ(directory.offlineAgentCount(), 0);
}

TEST_F(SiteDirectoryTest, ALostBrokerIsRetriedAndWhatItNoLongerHoldsIsRemoved) {
    publishStatus(onlineStatus("S1"));
    publishDevice(device("10.0.0.9", "S1", 1));
    publishDevice(device("10.0.0.10", "S1", 2));
    startAndSettle();
    std::vector<SiteDirectory::BrokerState> states;
    QObject::connect(&directory, &SiteDirectory::brokerStateChanged,
                     [&](SiteDirectory::BrokerState state, const QString&) { states.push_back(state); });

    // Set before the connection is lost, so that the first retry already meets it.
    broker.refusal = "connection refused";
    client.lose();
    fake::settle();
    EXPECT_EQ(directory.brokerState(), SiteDirectory::BrokerState::Disconnected);
    // No retry has run yet, so the error is still that of the loss and the wait is the first one,
    // 1000 ms.
    EXPECT_EQ(directory.brokerError(), "connection lost");
    EXPECT_EQ(directory.retryIn(), std::chrono::milliseconds(1000));
    EXPECT_TRUE(staleAt("10.0.0.9")) << "nothing is known to be fresh without the broker";
    // Long enough for the retry after 1000 ms, short of the next one, 2000 ms after that.
    QTest::qWait(1300);
    EXPECT_EQ(directory.brokerError(), "connection refused");
    EXPECT_EQ(directory.retryIn(), std::chrono::milliseconds(2000)) << "a longer wait after each failure";

    // The broker comes back without one of the devices.
    broker.retained.erase(kPrefix + "/north/a1/device/" + device("10.0.0.10", "S1", 2).key);
    broker.refusal.clear();
    // About 300 ms of the 2000 ms wait are already over, so this passes the third attempt with
    // room to spare.
    QTest::qWait(2300);
    fake::settle();
    EXPECT_EQ(directory.brokerState(), SiteDirectory::BrokerState::Connected);
    // The device missing from the retained messages after the reconnect is removed, while the one
    // sent again is kept and fresh.
    ASSERT_EQ(directory.deviceCount(), 1);
    EXPECT_FALSE(staleAt("10.0.0.9"));
    // The first connection, the refused retry and the one that succeeded.
    EXPECT_EQ(client.connectionAttempts, 3);
    EXPECT_EQ(states.front(), SiteDirectory::BrokerState::Disconnected);
    EXPECT_EQ(states.back(), SiteDirectory::BrokerState::Connected);
}

// A broker that lost its store says nothing of the agent: it is offline and
// its devices stay, stale, until it says them again.
TEST_F(SiteDirectoryTest, ABrokerThatLostItsStoreLeavesTheDevicesStaleUntilTheirAgentIsBack) {
    publishStatus(onlineStatus("S1"));
    publishDevice(device("10.0.0.9", "S1", 1));
    startAndSettle();
    // Emptied before the loss, so the new subscription brings neither status nor devices. In the
    // test above the status was still there, and a missing device was removed; here the agent is
    // unknown to the broker too, and its device must stay.
    broker.forgetRetained();
    client.lose();
    QTest::qWait(1300);
    fake::settle();
    ASSERT_EQ(directory.brokerState(), SiteDirectory::BrokerState::Connected);
    ASSERT_EQ(directory.deviceCount(), 1);
    EXPECT_TRUE(staleAt("10.0.0.9"));
    EXPECT_FALSE(directory.agent("north", "a1")->online);
    publishStatus(onlineStatus("S2"));
    publishDevice(device("10.0.0.9", "S2", 1));
    fake::settle();
    EXPECT_FALSE(staleAt("10.0.0.9"));
}

}  // namespace
