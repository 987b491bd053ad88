// Where a broker is (its URL and password), the names and topics of sites,
// the device keys and the waits between connection attempts.

#include "sites/BrokerClient.h"
#include "sites/BrokerUrl.h"
#include "sites/SiteTopics.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(BrokerUrl, ReadsTheFormsOfTheUrl) {
    const struct {
        const char* url;
        bool tls;
        const char* user;
        const char* host;
        int port;
        const char* prefix;
    } cases[] = {
        {"mqtt://broker", false, "", "broker", 1883, "lumivesta/v1"},
        {"mqtts://broker", true, "", "broker", 8883, "lumivesta/v1"},
        {"mqtts://agent-1@10.1.2.3:9883/plant/north/", true, "agent-1", "10.1.2.3", 9883, "plant/north"},
        {"mqtt://viewer@[::1]:1884/x", false, "viewer", "::1", 1884, "x"},
        {"mqtt://broker/", false, "", "broker", 1883, "lumivesta/v1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto parsed = parseBrokerUrl(QString::fromUtf8(c.url));
        ASSERT_TRUE(std::holds_alternative<BrokerUrl>(parsed)) << std::get<QString>(parsed).toStdString();
        const BrokerUrl& url = std::get<BrokerUrl>(parsed);
        EXPECT_EQ(url.tls, c.tls);
        EXPECT_EQ(url.user, QString::fromUtf8(c.user));
        EXPECT_EQ(url.host, QString::fromUtf8(c.host));
        EXPECT_EQ(url.port, c.port);
        EXPECT_EQ(url.prefix, QString::fromUtf8(c.prefix));
    }
    const BrokerUrl url = std::get<BrokerUrl>(parseBrokerUrl("mqtts://agent@broker/plant"));
    EXPECT_EQ(url.text(), QStringLiteral("mqtts://agent@broker:8883/plant"));
}

TEST(BrokerUrl, RefusesWhatIsNoBrokerWithAReason) {
    const struct {
        const char* url;
        const char* says;
    } cases[] = {
        {"http://broker/x", "is not a broker URL"},
        {"broker:1883", "is not a broker URL"},
        {"mqtt:///prefix", "is not a broker URL"},
        {"mqtt://user:secret@broker", "holds no password"},
        {"mqtt://broker:0", "port"},
        {"mqtt://broker:70000", "not a broker URL"},
        {"mqtt://broker/a//b", "empty level"},
        {"mqtt://broker/a/+/b", "wildcard"},
        {"mqtt://broker/a/%23", "wildcard"},
        {"mqtt://broker/x?y=1", "is not a broker URL"},
        {"mqtt://user:secret@broker/x?y=1", "holds no password"},
        {"mqtt://user:secret@bro ker", "the URL given is not a broker URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto parsed = parseBrokerUrl(QString::fromUtf8(c.url));
        ASSERT_TRUE(std::holds_alternative<QString>(parsed));
        EXPECT_TRUE(std::get<QString>(parsed).contains(QString::fromUtf8(c.says))) << std::get<QString>(parsed).toStdString();
        EXPECT_FALSE(std::get<QString>(parsed).contains(u"secret")) << "the message repeats no password";
    }
}

TEST(BrokerUrl, KnowsLoopbackHosts) {
    for (const char* host : {"localhost", "127.0.0.1", "127.8.9.1", "[::1]"})
        EXPECT_TRUE(std::get<BrokerUrl>(parseBrokerUrl(QStringLiteral("mqtt://%1").arg(host))).isLoopback()) << host;
    for (const char* host : {"10.0.0.1", "broker", "localhost.example"})
        EXPECT_FALSE(std::get<BrokerUrl>(parseBrokerUrl(QStringLiteral("mqtt://%1").arg(host))).isLoopback()) << host;
}

TEST(BrokerPassword, ComesFromTheFilesFirstLineElseTheEnvironment) {
    QTemporaryDir folder;
    const QString file = folder.filePath("password");
    QFile out(file);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("s3cret pass\r\nsecond line\n");
    out.close();
    ::setenv(kPasswordVariable, "from-env", 1);
    EXPECT_EQ(std::get<QByteArray>(readBrokerPassword(file)), QByteArray("s3cret pass"));
    EXPECT_EQ(std::get<QByteArray>(readBrokerPassword({})), QByteArray("from-env"));
    ::unsetenv(kPasswordVariable);
    EXPECT_TRUE(std::get<QByteArray>(readBrokerPassword({})).isEmpty());
    const auto missing = readBrokerPassword(folder.filePath("none"));
    ASSERT_TRUE(std::holds_alternative<QString>(missing));
    EXPECT_TRUE(std::get<QString>(missing).startsWith(folder.filePath("none")));
}

TEST(SiteNames, AreReducedToTopicCharacters) {
    EXPECT_EQ(reducedName("North Hall/2"), "North_Hall_2");
    EXPECT_EQ(reducedName("a+b#c"), "a_b_c");
    EXPECT_EQ(reducedName(QString::fromUtf8("Bühne-1_x")), "B_hne-1_x");
    EXPECT_EQ(reducedName(QString(100, u'a')).size(), kMaxNameLength);
    EXPECT_TRUE(reducedName({}).isEmpty());
}

TEST(DeviceKeys, AreStableReadableAndKeepApartWhatReducesAlike) {
    const DeviceRow node{"10.0.0.7", "Node 7", "02-04-A3-1B-2C-3D", "Firm: 1", 6};
    DeviceRow moved = node;
    moved.ip = "10.0.0.99";
    moved.extraInfo = "Firm: 2";
    EXPECT_EQ(deviceKey(6, node), deviceKey(6, moved)) << "the MAC address identifies it";
    EXPECT_TRUE(deviceKey(6, node).startsWith("6-mac-0204a31b2c3d-")) << deviceKey(6, node).toStdString();
    EXPECT_NE(deviceKey(6, node), deviceKey(0, node)) << "another protocol, another device";

    const DeviceRow source{"10.0.0.8", "STUDIO (Cam 1)", "", ""};
    const DeviceRow other{"10.0.0.8", "STUDIO (Cam_1)", "", ""};
    EXPECT_TRUE(deviceKey(2, source).startsWith("2-ip-10_0_0_8-STUDIO__Cam_1_-")) << deviceKey(2, source).toStdString();
    EXPECT_NE(deviceKey(2, source), deviceKey(2, other));
    // Digits of other scripts are no hexadecimal digits (U+0664, ARABIC-INDIC DIGIT FOUR).
    const DeviceRow otherDigits{"10.0.0.9", "x", QString::fromUtf8("02-\xd9\xa4-0a"), ""};
    EXPECT_TRUE(deviceKey(6, otherDigits).startsWith("6-mac-020a-")) << deviceKey(6, otherDigits).toStdString();
    for (const DeviceRow& row : {node, source, otherDigits, DeviceRow{"1.2.3.4", QString(300, u'#'), "", ""}}) {
        const QString key = deviceKey(1, row);
        EXPECT_LE(key.size(), kMaxDeviceKeyLength);
        EXPECT_TRUE(parseSiteTopic("p", "p/s/a/device/" + key)) << key.toStdString();
    }
}

TEST(SiteTopics, AreWrittenAndParsedBackStrictly) {
    const SiteTopic device{SiteTopic::Kind::Device, "north", "a1", "6-mac-0204a31b2c3d-158ac4b7"};
    EXPECT_EQ(device.text("lumivesta/v1"), "lumivesta/v1/north/a1/device/6-mac-0204a31b2c3d-158ac4b7");
    for (const SiteTopic& topic : {device, SiteTopic{SiteTopic::Kind::Status, "north", "a1", {}},
                                   SiteTopic{SiteTopic::Kind::Events, "n", "a", {}}})
        EXPECT_EQ(parseSiteTopic("lumivesta/v1", topic.text("lumivesta/v1")), topic);
    for (const char* topic : {"lumivesta/v1/north/a1", "lumivesta/v1/north/a1/statuses", "lumivesta/v1/north/a1/status/x",
                              "lumivesta/v1/north/a1/device", "lumivesta/v1/north/a1/device/", "lumivesta/v1/north/a1/device/k/x",
                              "lumivesta/v1/no rth/a1/status", "lumivesta/v1/+/a1/status", "lumivesta/v1//a1/status",
                              "lumivesta/v2/north/a1/status", "lumivesta/v1x/north/a1/status", "other/north/a1/events"})
        EXPECT_FALSE(parseSiteTopic("lumivesta/v1", topic)) << topic;
    EXPECT_EQ(readerTopicFilters("p"), (QStringList{"p/+/+/status", "p/+/+/device/+", "p/+/+/events"}));
}

TEST(RetryDelays, DoubleFromOneSecondUpToThirtyAndStartAgainAfterAReset) {
    RetryDelays delays;
    std::vector<long> seconds;
    for (int i = 0; i < 8; ++i) seconds.push_back(static_cast<long>(delays.next().count() / 1000));
    EXPECT_EQ(seconds, (std::vector<long>{1, 2, 4, 8, 16, 30, 30, 30}));
    delays.reset();
    EXPECT_EQ(delays.next(), std::chrono::milliseconds(1000));
}

}  // namespace
