// The agent's publisher on a broker in memory: its will and session, the
// order and seq of its messages, its whole state on every connection,
// deletions, a clean stop; and a reader's directory that follows it.

#include "support/FakeBroker.h"

#include "sites/SiteDirectory.h"
#include "sites/SitePublisher.h"
#include "table/DeviceTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

const QString kPrefix = QStringLiteral("lumivesta/v1");
const QString kBase = kPrefix + "/north/a1/";

DeviceRow row(const QString& ip, const QString& mac) { return {ip, "Node " + ip.section('.', 3), mac, "", 6, 1798797600000, "10.0.0.1"}; }

QJsonObject json(const QByteArray& payload) { return QJsonDocument::fromJson(payload).object(); }

class SitePublisherTest : public ::testing::Test {
protected:
    SitePublisherTest() {
        table.addRow(row("10.0.0.7", "02-00-00-00-00-07"));
    }
    static TableWatch::Sources sources() {
        TableWatch::Sources s;
        s.protocolOf = [](const DeviceRow& r) { return r.protocol; };
        s.interfaceOf = [](const DeviceRow& r) { return r.interfaceAddress; };
        return s;
    }
    static AgentIdentity identity() {
        return {"north", "a1", "0.1.0", QDateTime::fromMSecsSinceEpoch(1798790400000, Qt::UTC), {6},
                [] { return std::vector<AgentInterface>{{"eth0", "10.0.0.1/24"}}; }};
    }
    // Topic ends and kinds of the messages logged since `from`: "status online", "device 10.0.0.7", "events added", ...
    QStringList said(std::size_t from = 0) const {
        QStringList lines;
        for (std::size_t i = from; i < broker.log.size(); ++i) {
            const fake::Message& m = broker.log[i];
            const QString what = m.topic.mid(kBase.size()).section('/', 0, 0);
            const QJsonObject o = json(m.payload);
            if (what == u"status") lines << "status " + o["state"].toString() + (o.contains("reason") ? " " + o["reason"].toString() : "");
            else if (what == u"events") lines << "events " + o["event"].toString() + " " + o["device"].toObject()["ip"].toString();
            else lines << (m.payload.isEmpty() ? QStringLiteral("deleted") : "device " + o["ip"].toString());
        }
        return lines;
    }

    fake::Broker broker;
    fake::Client client{broker};
    DeviceTable table;
    SitePublisher publisher{client, kPrefix, identity(), table, sources()};
};

TEST_F(SitePublisherTest, ConnectsWithTheWillOfItsSessionAndPublishesInOrderWithGrowingSeq) {
    publisher.start();
    fake::settle();
    ASSERT_TRUE(publisher.isConnected());
    const BrokerClient::ConnectRequest& request = client.lastRequest();
    EXPECT_EQ(request.clientId, "lumivesta-agent-north-a1");
    EXPECT_EQ(request.keepAlive, std::chrono::seconds(10));
    ASSERT_TRUE(request.will);
    EXPECT_EQ(request.will->topic, kBase + "status");
    EXPECT_TRUE(request.will->retained);
    const QJsonObject will = json(request.will->payload);
    EXPECT_EQ(will["state"].toString(), "offline");
    EXPECT_EQ(will["reason"].toString(), "lost");
    EXPECT_EQ(will["session"].toString(), publisher.session());

    table.addRow(row("10.0.0.8", "02-00-00-00-00-08"));
    table.updateRow(0, "Renamed", "02-00-00-00-00-07", "");
    EXPECT_EQ(said(), (QStringList{"status online", "device 10.0.0.7", "events added 10.0.0.8", "device 10.0.0.8",
                                   "events updated 10.0.0.7", "device 10.0.0.7"}));
    const QJsonObject online = json(broker.log[0].payload);
    EXPECT_EQ(online["session"].toString(), publisher.session());
    EXPECT_EQ(online["protocols"].toArray(), QJsonArray{6});
    EXPECT_EQ(online["interfaces"].toArray()[0].toObject()["address"].toString(), "10.0.0.1/24");
    EXPECT_TRUE(broker.log[0].retained);
    EXPECT_FALSE(broker.log[2].retained) << "events are not retained";
    qint64 seq = 0;
    for (std::size_t i = 1; i < broker.log.size(); ++i) {
        const QJsonObject o = json(broker.log[i].payload);
        EXPECT_GT(o["seq"].toInteger(), seq) << i;
        seq = o["seq"].toInteger();
        EXPECT_EQ(o["session"].toString(), publisher.session());
    }
    const QJsonObject renamed = json(broker.log.back().payload);
    EXPECT_EQ(renamed["hostName"].toString(), "Renamed");
    EXPECT_EQ(renamed["firstSeen"].toString(), json(broker.log[1].payload)["firstSeen"].toString()) << "first seen stays";
    EXPECT_EQ(publisher.deviceCount(), 2);
}

TEST_F(SitePublisherTest, ARemovedOrGoneDeviceIsDeleted) {
    table.addRow(row("10.0.0.8", "02-00-00-00-00-08"));
    publisher.start();
    fake::settle();
    const std::size_t before = broker.log.size();
    table.deleteRow(1);
    EXPECT_EQ(said(before), (QStringList{"events removed 10.0.0.8", "deleted"}));
    EXPECT_TRUE(broker.log.back().retained);
    for (int round = 0; round < 4; ++round) publisher.startRound();
    EXPECT_EQ(said(before + 2), (QStringList{"events gone 10.0.0.7", "deleted"}));
    EXPECT_EQ(broker.retained.size(), 1u) << "only the status is left";
    table.confirmRow(0);
    EXPECT_EQ(said(before + 4), (QStringList{"events back 10.0.0.7", "device 10.0.0.7"}));
}

// Without a MAC address a device is known by IP and host name: another host
// name is another topic, and the old one is deleted.
TEST_F(SitePublisherTest, ADeviceWithoutMacThatIsRenamedMovesToItsNewKey) {
    table.addRow(DeviceRow{"10.0.0.20", "Desk 1", "", "", 1, 1798797600000, "10.0.0.1"});
    publisher.start();
    fake::settle();
    const std::size_t before = broker.log.size();
    table.updateRow(table.findRowByIP("10.0.0.20"), "Desk 9", "", "");
    EXPECT_EQ(said(before), (QStringList{"deleted", "events updated 10.0.0.20", "device 10.0.0.20"}));
    EXPECT_EQ(broker.log[before].topic, kBase + "device/" + deviceKey(1, {"10.0.0.20", "Desk 1", "", ""}));
    EXPECT_EQ(broker.log.back().topic, kBase + "device/" + deviceKey(1, {"10.0.0.20", "Desk 9", "", ""}));
    EXPECT_EQ(publisher.deviceCount(), 2);
}

TEST_F(SitePublisherTest, EveryConnectionIsANewSessionThatSaysTheWholeStateAgain) {
    publisher.start();
    fake::settle();
    const QString first = publisher.session();
    QSignalSpy lost(&publisher, &SitePublisher::disconnected);
    client.lose();
    fake::settle();
    ASSERT_EQ(lost.count(), 1);
    EXPECT_EQ(said(broker.log.size() - 1), QStringList{"status offline lost"}) << "the broker sent the will";
    // Changes while away are said as they are once back.
    table.addRow(row("10.0.0.9", "02-00-00-00-00-09"));
    table.deleteRow(0);
    const std::size_t away = broker.log.size();
    EXPECT_EQ(away, broker.log.size()) << "nothing is published while away";
    QTest::qWait(1200);
    fake::settle();
    ASSERT_TRUE(publisher.isConnected());
    EXPECT_NE(publisher.session(), first);
    EXPECT_EQ(json(client.lastRequest().will->payload)["session"].toString(), publisher.session());
    EXPECT_EQ(said(away), (QStringList{"status online", "device 10.0.0.9", "deleted"}));
    EXPECT_EQ(json(broker.log[away + 1].payload)["seq"].toInteger(), 1) << "seq counts the session's messages";
    QStringList retained;
    for (const auto& [topic, payload] : broker.retained) retained << topic.mid(kBase.size()).section('/', 0, 0);
    EXPECT_EQ(retained, (QStringList{"device", "status"}));

    // A broker that lost its store is whole again after the next connection.
    broker.forgetRetained();
    client.lose();
    QTest::qWait(1200);
    fake::settle();
    EXPECT_EQ(broker.retained.size(), 2u);
}

// A device an earlier run left on the broker and this run does not find goes
// once it would have been gone; the devices found stay.
TEST_F(SitePublisherTest, WhatAnEarlierRunLeftIsDeletedOnceItWouldHaveBeenGone) {
    RemoteDevice left;
    left.site = "north";
    left.agent = "a1";
    left.row = row("10.0.0.99", "02-00-00-00-00-99");
    left.key = deviceKey(6, left.row);
    left.session = "earlier";
    left.seq = 9;
    const QString leftTopic = kBase + "device/" + left.key;
    broker.retained[leftTopic] = devicePayload(left);
    broker.retained[kPrefix + "/north/a2/device/" + left.key] = devicePayload(left);  // another agent's
    publisher.start();
    fake::settle();
    for (int round = 1; round <= SitePublisher::kLeftoverRounds; ++round) {
        EXPECT_EQ(broker.retained.count(leftTopic), 1u) << "round " << round;
        table.confirmRow(0);
        publisher.startRound();
    }
    EXPECT_EQ(broker.retained.count(leftTopic), 0u);
    EXPECT_EQ(broker.retained.count(kPrefix + "/north/a2/device/" + left.key), 1u) << "another agent's stays";
    EXPECT_EQ(broker.retained.count(kBase + "device/" + deviceKey(6, row("10.0.0.7", "02-00-00-00-00-07"))), 1u);
    EXPECT_EQ(said(broker.log.size() - 1), QStringList{"deleted"});
}

TEST_F(SitePublisherTest, StopSaysStoppedAndLeavesWithoutTheWill) {
    publisher.start();
    fake::settle();
    QSignalSpy stopped(&publisher, &SitePublisher::stopped);
    publisher.stop();
    fake::settle();
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_EQ(said(broker.log.size() - 1), QStringList{"status offline stopped"});
    EXPECT_EQ(json(broker.log.back().payload)["session"].toString(), publisher.session());
    EXPECT_EQ(client.state(), BrokerClient::State::Disconnected);
    QTest::qWait(1200);
    EXPECT_EQ(client.connectionAttempts, 1) << "no reconnection after a stop";
}

TEST_F(SitePublisherTest, AReaderFollowsTheAgentStaleWhileItIsAwayAndFreshWhenBack) {
    fake::Client readerClient(broker);
    SiteDirectory directory(readerClient, kPrefix);
    directory.start();
    publisher.start();
    fake::settle();
    table.addRow(row("10.0.0.8", "02-00-00-00-00-08"));
    fake::settle();
    std::vector<RemoteDevice> devices = directory.devices();
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0].site, "north");
    EXPECT_EQ(devices[0].agent, "a1");
    EXPECT_FALSE(devices[0].stale);
    EXPECT_EQ(devices[1].row.macAddress, "02-00-00-00-00-08");
    EXPECT_EQ(devices[1].row.interfaceAddress, "10.0.0.1");

    client.lose();
    fake::settle();
    EXPECT_TRUE(directory.devices()[0].stale);
    EXPECT_FALSE(directory.agent("north", "a1")->online);
    QTest::qWait(1200);
    fake::settle();
    EXPECT_FALSE(directory.devices()[0].stale);
    EXPECT_FALSE(directory.devices()[1].stale);
    EXPECT_EQ(directory.ignoredTotal(), 0);
}

}  // namespace
