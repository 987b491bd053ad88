/*
 * Turns one message (topic and payload) into a typed SiteMessage, or into the reason it is
 * ignored, without keeping any state between messages. readSiteMessage() takes the kind and the
 * owner from the topic, then hands the JSON to the reader for that kind. The readers go through
 * Members, which gathers failures in one flag, so a run of reads is checked once at its end.
 * Nothing half read gets out: a failure returns the reason in place of the message.
 */
#include "sites/SiteMessages.h"

#include "protocols/Catalogue.h"
#include "table/TableColumns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace {

// Counted in QString's UTF-16 units, not bytes.
constexpr qsizetype kMaxSessionLength = 64;
constexpr double kLargestSeq = 9007199254740992.0;  // 2^53: every integer below is exact in JSON

// Reads members of one object; the first one missing or of the wrong type
// makes `failed` true, and every later read returns an empty value.
class Members {
public:
    explicit Members(const QJsonObject& object) : object_(object) {}
    bool failed = false;

    QString text(const char* name, bool mayBeEmpty = true) {
        // An absent member comes back as an undefined value, so the type test catches it as well
        // as a wrong type.
        const QJsonValue value = object_.value(QLatin1String(name));
        if (!value.isString() || (!mayBeEmpty && value.toString().isEmpty())) return fail<QString>();
        return value.toString();
    }
    // An integer in [low, high].
    qint64 integer(const char* name, double low, double high) {
        const QJsonValue value = object_.value(QLatin1String(name));
        const double number = value.toDouble();
        if (!value.isDouble() || number < low || number > high || std::floor(number) != number) return fail<qint64>();
        return static_cast<qint64>(number);
    }
    // A UTC ISO 8601 time; with `mayBeEmpty`, "" is no time.
    QDateTime time(const char* name, bool mayBeEmpty = false) {
        const QString value = text(name, mayBeEmpty);
        if (failed || value.isEmpty()) return {};
        const QDateTime parsed = QDateTime::fromString(value, Qt::ISODateWithMs);
        if (!parsed.isValid()) return fail<QDateTime>();
        // A text with an offset is converted: 12:00:00+02:00 becomes 10:00 UTC.
        return parsed.toUTC();
    }
    QJsonObject object(const char* name) {
        const QJsonValue value = object_.value(QLatin1String(name));
        if (!value.isObject()) return fail<QJsonObject>();
        return value.toObject();
    }
    QJsonArray array(const char* name) {
        const QJsonValue value = object_.value(QLatin1String(name));
        if (!value.isArray()) return fail<QJsonArray>();
        return value.toArray();
    }
    QString session() {
        // Never empty, because SiteDirectory takes an empty session in an agent's status to mean
        // that none is known yet.
        QString value = text("session", false);
        return value.size() > kMaxSessionLength ? fail<QString>() : value;
    }
    qint64 seq() { return integer("seq", 0, kLargestSeq); }

private:
    template <class T>
    T fail() {
        // Nothing sets the flag back, so a caller may read several members and test it afterwards.
        failed = true;
        return T{};
    }
    QJsonObject object_;
};

std::optional<int> protocolOf(const QJsonObject& protocol) {
    Members members(protocol);
    const auto index = static_cast<int>(members.integer("index", 0, kProtocolCount - 1));
    // The label must be there as text, but its value is dropped: the index alone names the
    // protocol.
    members.text("label");
    return members.failed ? std::nullopt : std::optional(index);
}

// The device as a scan's JSON writes it, into `device.row`.
bool readDevice(const QJsonObject& object, RemoteDevice& device) {
    Members members(object);
    // If "protocol" is no object, an empty one is passed on, and protocolOf() fails on its missing
    // index.
    const std::optional<int> protocol = protocolOf(members.object("protocol"));
    if (!protocol || members.failed) return false;
    device.row.protocol = *protocol;
    // The table pairs each JSON member with a text field of the row. All of them must be present,
    // though they may be empty.
    for (const DeviceField& field : kDeviceFields) device.row.*field.text = members.text(field.member);
    device.row.interfaceAddress = members.text("interface");
    const QDateTime lastSeen = members.time("lastSeen", true);
    // An invalid time here is either "" or a failed read. Both give 0, and the flag in the return
    // below tells them apart.
    device.row.lastSeenMSecs = lastSeen.isValid() ? lastSeen.toMSecsSinceEpoch() : 0;
    return !members.failed && !device.row.ip.isEmpty();
}

std::optional<AgentStatus> readStatus(const QJsonObject& object) {
    Members members(object);
    AgentStatus status;
    const QString state = members.text("state");
    status.session = members.session();
    // An offline status carries no site or agent, so those stay empty and only the topic says
    // whose it is.
    if (state == u"offline") {
        status.reason = members.text("reason");
        return members.failed ? std::nullopt : std::optional(status);
    }
    if (state != u"online") return std::nullopt;
    status.online = true;
    status.site = members.text("site");
    status.agent = members.text("agent");
    status.version = members.text("version");
    status.started = members.time("started");
    // If "interfaces" is no array, the loop runs over an empty one and the check at the end
    // refuses the status.
    for (const QJsonValue& entry : members.array("interfaces")) {
        Members fields(entry.toObject());
        status.interfaces.push_back({fields.text("name"), fields.text("address")});
        if (!entry.isObject() || fields.failed) return std::nullopt;
    }
    for (const QJsonValue& index : members.array("protocols")) {
        // Array entries have no member name, so the whole-number test of Members::integer() is
        // repeated here. With 10 protocols, 9 would pass, while 10, -1 and 2.5 would each refuse
        // the whole status.
        const double number = index.toDouble(-1);
        if (!index.isDouble() || number < 0 || number >= kProtocolCount || std::floor(number) != number) return std::nullopt;
        status.protocols.push_back(static_cast<int>(number));
    }
    return members.failed ? std::nullopt : std::optional(status);
}

// The owner's members of a device or event: they must be the topic's.
std::variant<bool, IgnoredReason> readOwner(Members& members, const SiteTopic& topic, RemoteDevice& device) {
    device.site = members.text("site");
    device.agent = members.text("agent");
    device.session = members.session();
    device.seq = members.seq();
    // The flag also covers what the caller read earlier through the same Members, such as a bad
    // "firstSeen". Wrong content is therefore reported before a wrong owner.
    if (members.failed) return IgnoredReason::WrongContent;
    if (device.site != topic.site || device.agent != topic.agent) return IgnoredReason::WrongOwner;
    return true;
}

std::optional<DeviceEvent> eventFromText(const QString& text) {
    // Searches with deviceEventText(), so the spellings are not repeated here. A new event must be
    // added to this list, or its text is refused.
    for (const DeviceEvent event : {DeviceEvent::Added, DeviceEvent::Updated, DeviceEvent::Removed, DeviceEvent::Gone,
                                    DeviceEvent::Back})
        if (deviceEventText(event) == text) return event;
    return std::nullopt;
}

}  // namespace

QString ignoredReasonText(IgnoredReason reason) {
    switch (reason) {
    case IgnoredReason::Oversized: return QStringLiteral("oversized");
    case IgnoredReason::NotJson: return QStringLiteral("not JSON");
    case IgnoredReason::WrongContent: return QStringLiteral("wrong content");
    case IgnoredReason::UnknownTopic: return QStringLiteral("unknown topic");
    case IgnoredReason::WrongOwner: return QStringLiteral("wrong owner");
    }
    return {};
}

std::variant<SiteMessage, IgnoredReason> readSiteMessage(const QString& prefix, const QString& topic,
                                                         const QByteArray& payload) {
    const std::optional<SiteTopic> where = parseSiteTopic(prefix, topic);
    if (!where) return IgnoredReason::UnknownTopic;
    // Tested before parsing, so an oversized payload costs no JSON work.
    if (payload.size() > kMaxPayloadBytes) return IgnoredReason::Oversized;
    SiteMessage message;
    message.topic = *where;
    // An empty payload clears what the topic holds. An events topic holds nothing to clear, so
    // there it counts as unreadable.
    if (payload.isEmpty()) {
        if (where->kind == SiteTopic::Kind::Events) return IgnoredReason::NotJson;
        message.kind = where->kind == SiteTopic::Kind::Status ? SiteMessage::Kind::StatusCleared : SiteMessage::Kind::DeviceDeleted;
        return message;
    }
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(payload, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject()) return IgnoredReason::NotJson;
    const QJsonObject object = document.object();
    Members members(object);

    switch (where->kind) {
    case SiteTopic::Kind::Status: {
        std::optional<AgentStatus> status = readStatus(object);
        if (!status) return IgnoredReason::WrongContent;
        // Only an online status names its owner. Comparing an offline one would refuse every will.
        if (status->online && (status->site != where->site || status->agent != where->agent)) return IgnoredReason::WrongOwner;
        message.kind = SiteMessage::Kind::Status;
        message.status = std::move(*status);
        return message;
    }
    case SiteTopic::Kind::Device: {
        RemoteDevice& device = message.device;
        if (!readDevice(object, device)) return IgnoredReason::WrongContent;
        // A failure here is not tested at once: readOwner() finds it in the shared flag.
        device.firstSeen = members.time("firstSeen", true);
        if (const auto owner = readOwner(members, *where, device); owner.index() == 1) return std::get<IgnoredReason>(owner);
        device.key = where->deviceKey;
        // The key made from the row must equal the topic's. A later deletion has only the topic to
        // go by, so a device under a differing key could not be matched to it.
        if (device.key != deviceKey(device.row.protocol, device.row)) return IgnoredReason::WrongContent;
        message.kind = SiteMessage::Kind::Device;
        return message;
    }
    case SiteTopic::Kind::Events: {
        RemoteEvent& event = message.event;
        const std::optional<DeviceEvent> kind = eventFromText(members.text("event"));
        event.time = members.time("time");
        // The row comes from the nested "device" object, while the site, agent, session and seq
        // are read from the event itself below.
        if (!kind || members.failed || !readDevice(members.object("device"), event.device)) return IgnoredReason::WrongContent;
        event.event = *kind;
        if (const auto owner = readOwner(members, *where, event.device); owner.index() == 1) return std::get<IgnoredReason>(owner);
        // Made from the row, since the event's key is not taken from its topic. This must follow
        // readDevice(), which fills the row.
        event.device.key = deviceKey(event.device.row.protocol, event.device.row);
        message.kind = SiteMessage::Kind::Event;
        return message;
    }
    }
    return IgnoredReason::UnknownTopic;
}
