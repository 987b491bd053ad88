// The messages of sites: what an agent writes reads back as it was, and
// hostile messages are ignored for their reason, never read as a device.

#include "sites/SiteMessages.h"
#include "support/SiteFixtures.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

namespace {

// Writes messages with the payload functions an agent uses and reads them back with
// readSiteMessage, which yields either a SiteMessage or the reason it was ignored. Valid messages
// go through accepted, which fails the test on a reason; hostile ones are mostly made from a valid
// payload with one thing changed through edited. The reader takes topic and payload together,
// since the owner and key in the topic must agree with the content.
const QString kPrefix = QStringLiteral("lumivesta/v1");

// A device with every row field filled. Its last-seen time ends in 250 ms, so a writer that cut
// times to whole seconds would be noticed.
RemoteDevice sampleDevice() {
    RemoteDevice device;
    device.site = "north";
    device.agent = "a1";
    device.row = {"10.0.0.7", "Node 7", "02-04-a3-1b-2c-3d", "Firm: 1", 6, 1798797600250, "10.0.0.1"};
    // Reads the row, so it follows it. The reader compares this key with the row, and a key from
    // other values would get the message ignored.
    device.key = deviceKey(6, device.row);
    device.firstSeen = QDateTime::fromMSecsSinceEpoch(1798794000000, Qt::UTC);
    device.session = "S2";
    device.seq = 7;
    return device;
}

// Site and agent are fixed, so this fits only devices of north/a1; for others the reader would
// report a wrong owner.
QString deviceTopic(const RemoteDevice& device) { return kPrefix + "/north/a1/device/" + device.key; }

SiteMessage accepted(const QString& topic, const QByteArray& payload) {
    auto read = readSiteMessage(kPrefix, topic, payload);
    if (const auto* reason = std::get_if<IgnoredReason>(&read))
        ADD_FAILURE() << "ignored as " << ignoredReasonText(*reason).toStdString() << ": " << payload.toStdString();
    // After a failure this returns an empty message instead of stopping, so the caller's later
    // checks may fail as a consequence; the reason reported above is the one to look at.
    return std::holds_alternative<SiteMessage>(read) ? std::get<SiteMessage>(read) : SiteMessage{};
}

// The payload must be a JSON object: anything else parses to an empty one, and the edit would then
// work on nothing. Members are written back sorted by name, so the result suits the reader but not
// a comparison of bytes.
QByteArray edited(const QByteArray& payload, const std::function<void(QJsonObject&)>& edit) {
    QJsonObject object = QJsonDocument::fromJson(payload).object();
    edit(object);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

TEST(SiteMessages, StatusesReadBackAsWritten) {
    AgentStatus online = fixtures::onlineStatus("S2", "north", "a1");
    online.interfaces = {{"eth0", "10.1.2.3/24"}};
    online.protocols = {0, 6};
    const QByteArray payload = onlineStatusPayload(online);
    // Compared byte for byte, with members in order of their names, so a renamed or added member
    // is noticed and not only one that fails to read back.
    EXPECT_EQ(payload, R"({"agent":"a1","interfaces":[{"address":"10.1.2.3/24","name":"eth0"}],"protocols":[0,6],)"
                       R"("session":"S2","site":"north","started":"2027-01-01T08:00:00.000Z","state":"online","version":"0.1.0"})");
    const SiteMessage read = accepted(kPrefix + "/north/a1/status", payload);
    EXPECT_EQ(read.kind, SiteMessage::Kind::Status);
    EXPECT_TRUE(read.status.online);
    EXPECT_EQ(read.status.started, online.started);
    EXPECT_EQ(read.status.interfaces, online.interfaces);
    EXPECT_EQ(read.status.protocols, online.protocols);

    // The will has no site or agent; the topic it is published on tells whose it is.
    const QByteArray will = offlineStatusPayload("S2", kReasonLost);
    EXPECT_EQ(will, R"({"reason":"lost","session":"S2","state":"offline"})");
    const SiteMessage offline = accepted(kPrefix + "/north/a1/status", will);
    EXPECT_FALSE(offline.status.online);
    EXPECT_EQ(offline.status.session, "S2");
    EXPECT_EQ(offline.status.reason, "lost");
    // An empty payload on a status topic is a valid message that clears the status, unlike an
    // empty event, which is ignored as no JSON.
    EXPECT_EQ(accepted(kPrefix + "/north/a1/status", {}).kind, SiteMessage::Kind::StatusCleared);
}

TEST(SiteMessages, DevicesAndEventsReadBackAsWritten) {
    const RemoteDevice device = sampleDevice();
    const QByteArray payload = devicePayload(device);
    const QJsonObject object = QJsonDocument::fromJson(payload).object();
    // The scan's JSON device, with what the broker's copy adds.
    for (const char* member : {"protocol", "ip", "hostName", "macAddress", "extraInfo", "interface", "lastSeen", "firstSeen",
                               "site", "agent", "session", "seq"})
        EXPECT_TRUE(object.contains(QLatin1String(member))) << member;
    EXPECT_EQ(object["lastSeen"].toString(), "2027-01-01T10:00:00.250Z");
    const SiteMessage read = accepted(deviceTopic(device), payload);
    ASSERT_EQ(read.kind, SiteMessage::Kind::Device);
    EXPECT_EQ(read.device.row.ip, device.row.ip);
    EXPECT_EQ(read.device.row.macAddress, device.row.macAddress);
    EXPECT_EQ(read.device.row.protocol, 6);
    EXPECT_EQ(read.device.row.lastSeenMSecs, device.row.lastSeenMSecs);
    EXPECT_EQ(read.device.row.interfaceAddress, "10.0.0.1");
    EXPECT_EQ(read.device.firstSeen, device.firstSeen);
    // The id joins site, agent and key, so this one comparison covers all three.
    EXPECT_EQ(read.device.id(), device.id());
    EXPECT_EQ(read.device.seq, 7);
    // The topic alone names the device to delete, as there is no content to read.
    EXPECT_EQ(accepted(deviceTopic(device), {}).kind, SiteMessage::Kind::DeviceDeleted);

    const QByteArray event = eventPayload({DeviceEvent::Gone, QDateTime::fromMSecsSinceEpoch(1798797601000, Qt::UTC), device});
    // Pins the order event, time, device, which is not the order of names that a plain JSON object
    // would be written in.
    EXPECT_TRUE(event.startsWith(R"({"event":"gone","time":"2027-01-01T10:00:01.000Z","device":{)")) << event.toStdString();
    // A single closing brace follows the site, so these four members stand in the event itself,
    // after the device object has ended.
    EXPECT_TRUE(event.endsWith(R"(,"agent":"a1","seq":7,"session":"S2","site":"north"})")) << event.toStdString();
    const SiteMessage readEvent = accepted(kPrefix + "/north/a1/events", event);
    ASSERT_EQ(readEvent.kind, SiteMessage::Kind::Event);
    EXPECT_EQ(readEvent.event.event, DeviceEvent::Gone);
    EXPECT_EQ(readEvent.event.device.id(), device.id());
    EXPECT_EQ(readEvent.event.device.seq, 7);
}

TEST(SiteMessages, HostileMessagesAreIgnoredForTheirReason) {
    const RemoteDevice device = sampleDevice();
    const QByteArray good = devicePayload(device);
    const QString topic = deviceTopic(device);
    const QString events = kPrefix + "/north/a1/events";
    const QByteArray goodEvent = eventPayload({DeviceEvent::Added, QDateTime::currentDateTimeUtc(), device});
    // Starts from the good payload on each call, so a case differs from a valid message in the
    // named member only.
    const auto set = [&](const char* member, QJsonValue value) {
        return edited(good, [&](QJsonObject& o) { o.insert(QLatin1String(member), value); });
    };
    const auto drop = [&](const char* member) { return edited(good, [&](QJsonObject& o) { o.remove(QLatin1String(member)); }); };
    // Each case should have one fault, so that its reason is unambiguous. The oversized one, for
    // example, is the good payload with spaces behind it, which is still valid JSON. A site or
    // agent that differs from the topic is a wrong owner, while a key that differs from the row is
    // wrong content.
    const struct {
        const char* name;
        QString topic;
        QByteArray payload;
        IgnoredReason reason;
    } cases[] = {
        {"over 64 KiB", topic, good + QByteArray(kMaxPayloadBytes, ' '), IgnoredReason::Oversized},
        {"not JSON", topic, "{\"ip\":", IgnoredReason::NotJson},
        {"an array", topic, "[1,2]", IgnoredReason::NotJson},
        {"bytes that are no UTF-8 JSON", topic, QByteArray("\xff\xfe{}", 4), IgnoredReason::NotJson},
        {"an empty event", events, {}, IgnoredReason::NotJson},
        {"ip a number", topic, set("ip", 10), IgnoredReason::WrongContent},
        {"ip empty", topic, set("ip", ""), IgnoredReason::WrongContent},
        {"no hostName", topic, drop("hostName"), IgnoredReason::WrongContent},
        {"protocol out of the catalogue", topic, set("protocol", QJsonObject{{"index", 99}, {"label", "x"}}), IgnoredReason::WrongContent},
        {"protocol index not whole", topic, set("protocol", QJsonObject{{"index", 1.5}, {"label", "x"}}), IgnoredReason::WrongContent},
        {"seq negative", topic, set("seq", -1), IgnoredReason::WrongContent},
        {"seq a text", topic, set("seq", "7"), IgnoredReason::WrongContent},
        {"seq beyond exact integers", topic, set("seq", 1e300), IgnoredReason::WrongContent},
        {"no session", topic, drop("session"), IgnoredReason::WrongContent},
        {"lastSeen no time", topic, set("lastSeen", "yesterday"), IgnoredReason::WrongContent},
        {"a key that is not the row's", kPrefix + "/north/a1/device/6-mac-000000000000-00000000", good, IgnoredReason::WrongContent},
        {"another site", topic, set("site", "south"), IgnoredReason::WrongOwner},
        {"another agent", topic, set("agent", "a2"), IgnoredReason::WrongOwner},
        {"an event of another agent", kPrefix + "/north/a2/events", goodEvent, IgnoredReason::WrongOwner},
        {"an event of no kind", events, edited(goodEvent, [](QJsonObject& o) { o["event"] = "exploded"; }), IgnoredReason::WrongContent},
        {"an event without a device", events, edited(goodEvent, [](QJsonObject& o) { o.remove("device"); }), IgnoredReason::WrongContent},
        {"online status of another site", kPrefix + "/south/a1/status",
         edited(onlineStatusPayload({true, "S", "north", "a1", "v", QDateTime::currentDateTimeUtc(), {}, {}, {}}), [](QJsonObject&) {}),
         IgnoredReason::WrongOwner},
        {"status of no state", kPrefix + "/north/a1/status", R"({"state":"sleeping","session":"S"})", IgnoredReason::WrongContent},
        {"status with a protocol out of range", kPrefix + "/north/a1/status",
         edited(onlineStatusPayload({true, "S", "north", "a1", "v", QDateTime::currentDateTimeUtc(), {}, {}, {}}),
                [](QJsonObject& o) { QJsonArray protocols;
                    // 1 is a valid protocol and 42 is not: one bad entry is enough to have the
                    // whole status ignored.
                    protocols.append(1);
                    protocols.append(42);
                    o["protocols"] = protocols; }),
         IgnoredReason::WrongContent},
        {"a topic with a wildcard", kPrefix + "/north/+/device/" + device.key, good, IgnoredReason::UnknownTopic},
        {"a topic of another form", kPrefix + "/north/a1/devices/" + device.key, good, IgnoredReason::UnknownTopic},
        {"a topic under another prefix", "other/north/a1/status", good, IgnoredReason::UnknownTopic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto read = readSiteMessage(kPrefix, c.topic, c.payload);
        // Ends the whole test on a message that was read, since std::get below would throw; the
        // cases after it are then not run.
        ASSERT_TRUE(std::holds_alternative<IgnoredReason>(read));
        // Compared as texts, so that a mismatch prints the names of the reasons.
        EXPECT_EQ(ignoredReasonText(std::get<IgnoredReason>(read)), ignoredReasonText(c.reason));
    }
}

// Every prefix of a valid payload short of the whole is ignored.
TEST(SiteMessages, NoTruncatedPayloadIsRead) {
    const RemoteDevice device = sampleDevice();
    const QByteArray payload = devicePayload(device);
    // Starts at 1 because an empty payload is a valid deletion, and stops one byte short because
    // the full payload is a valid device. Even the longest prefix lacks the closing brace.
    for (qsizetype length = 1; length < payload.size(); ++length)
        EXPECT_TRUE(std::holds_alternative<IgnoredReason>(readSiteMessage(kPrefix, deviceTopic(device), payload.left(length))))
            << length;
}

}  // namespace
