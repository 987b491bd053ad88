// The reader of the broker's messages, and the site directory behind it, on
// any topic and payload (the input's first line is the topic). The reader
// either ignores a message for a reason or returns one whose every part is
// the topic's: a device or event names the topic's site and agent, its key is
// its row's, its IP is not empty and its protocol is in the catalogue. The
// directory never crashes, counts each ignored message once, and holds only
// devices whose names could be a topic's.

#include "protocols/Catalogue.h"
#include "sites/SiteDirectory.h"
#include "sites/SiteMessages.h"
#include "tests/support/SiteFixtures.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

const QString kPrefix = QStringLiteral("lumivesta/v1");

[[noreturn]] void breach(const char* what) {
    std::fprintf(stderr, "reader contract broken: %s\n", what);
    std::abort();
}

// Hands the harness's messages to the directory; it never connects.
class InputClient : public BrokerClient {
public:
    void connectToBroker(const ConnectRequest&) override {}
    void disconnectFromBroker() override {}
    bool publish(const QString&, const QByteArray&, int, bool) override { return false; }
    int subscribe(const QStringList&, int, bool) override { return -1; }
    State state() const override { return State::Connected; }
    int unacknowledged() const override { return 0; }
    void deliver(const QString& topic, const QByteArray& payload, bool retained) {
        emit messageReceived(topic, payload, retained);
    }
};

void checkDevice(const RemoteDevice& device, const SiteTopic& topic) {
    if (device.site != topic.site || device.agent != topic.agent) breach("a device of another site or agent");
    if (device.row.ip.isEmpty()) breach("a device without an IP");
    if (device.row.protocol < 0 || device.row.protocol >= kProtocolCount) breach("a protocol outside the catalogue");
    if (device.key != deviceKey(device.row.protocol, device.row)) breach("a key that is not the row's");
    if (device.seq < 0) breach("a negative seq");
}

void checkMessage(const SiteMessage& message, const QString& topic, const QByteArray& payload) {
    const std::optional<SiteTopic> parsed = parseSiteTopic(kPrefix, topic);
    if (!parsed || !(*parsed == message.topic)) breach("accepted on a topic that does not parse to it");
    if (payload.size() > kMaxPayloadBytes) breach("an oversized payload accepted");
    switch (message.kind) {
    case SiteMessage::Kind::Status:
        if (parsed->kind != SiteTopic::Kind::Status) breach("a status off a status topic");
        if (message.status.session.isEmpty()) breach("a status without a session");
        if (message.status.online && (message.status.site != parsed->site || message.status.agent != parsed->agent))
            breach("an online status of another site or agent");
        break;
    case SiteMessage::Kind::StatusCleared:
    case SiteMessage::Kind::DeviceDeleted:
        if (!payload.isEmpty()) breach("a deletion with a payload");
        break;
    case SiteMessage::Kind::Device:
        if (parsed->kind != SiteTopic::Kind::Device || message.device.key != parsed->deviceKey) breach("a device off its topic");
        checkDevice(message.device, *parsed);
        break;
    case SiteMessage::Kind::Event:
        if (parsed->kind != SiteTopic::Kind::Events) breach("an event off an event topic");
        checkDevice(message.event.device, *parsed);
        break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int argc = 1;
    static char name[] = "fuzz_site_message";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    if (size > std::size_t(kMaxPayloadBytes) + 4096) return -1;

    const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype end = input.indexOf('\n');
    const QString topic = QString::fromUtf8(end < 0 ? input : input.left(end));
    const QByteArray payload = end < 0 ? QByteArray() : input.mid(end + 1);

    auto read = readSiteMessage(kPrefix, topic, payload);
    if (const auto* message = std::get_if<SiteMessage>(&read)) checkMessage(*message, topic, payload);

    // The same message into a directory that already holds an agent and a device.
    InputClient client;
    SiteDirectory directory(client, kPrefix);
    RemoteDevice known{"s", "a", {}, {"10.0.0.7", "AMP-ROOM-2", "02-04-a3-1b-2c-3d", "x", 1, 1, "10.0.0.1"}, {}, "S1", 5};
    known.key = deviceKey(known.row.protocol, known.row);
    client.deliver(kPrefix + "/s/a/status", onlineStatusPayload(fixtures::onlineStatus("S1", "s", "a")), true);
    client.deliver(kPrefix + "/s/a/device/" + known.key, devicePayload(known), true);
    if (directory.deviceCount() != 1 || directory.ignoredTotal() != 0) breach("the directory's own fixture was not taken");

    client.deliver(topic, payload, false);
    const bool ignored = std::holds_alternative<IgnoredReason>(read);
    if (directory.ignoredTotal() != (ignored ? 1 : 0)) breach("an ignored message not counted once");
    if (ignored && directory.deviceCount() != 1) breach("an ignored message changed the devices");
    for (const RemoteDevice& device : directory.devices()) {
        if (!parseSiteTopic(kPrefix, kPrefix + "/" + device.site + "/" + device.agent + "/device/" + device.key))
            breach("the directory holds a device whose names are no topic's");
    }
    return 0;
}
