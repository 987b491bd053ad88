/*
 * Builds the topics of sites and takes them apart again. reducedName() and deviceKey() bring texts
 * down to a small set of characters, text() joins the levels, and parseSiteTopic() accepts only
 * what fits the same rules, so a topic built from reduced, non-empty names reads back as the same
 * SiteTopic.
 */
#include "sites/SiteTopics.h"

#include <QCryptographicHash>

namespace {

bool isNameCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
}

// Cuts first, then replaces one UTF-16 unit by one, so the length stays: "Büro 2" gives "B_ro_2",
// and a character stored as two units gives two underscores.
QString reduced(const QString& text, qsizetype maxLength) {
    QString out = text.left(maxLength);
    for (QChar& c : out)
        if (!isNameCharacter(c)) c = u'_';
    return out;
}

bool isName(const QString& text, qsizetype maxLength) {
    return !text.isEmpty() && text.size() <= maxLength && std::all_of(text.begin(), text.end(), isNameCharacter);
}

const QString kStatus = QStringLiteral("status");
const QString kDevice = QStringLiteral("device");
const QString kEvents = QStringLiteral("events");

}  // namespace

QString reducedName(const QString& name) { return reduced(name, kMaxNameLength); }

QString deviceKey(int protocolIndex, const DeviceRow& row) {
    const bool byMac = !row.macAddress.isEmpty();
    const QString identity = byMac ? row.macAddress : row.ip + u'\x1f' + row.hostName;
    const QByteArray hash = QCryptographicHash::hash(identity.toUtf8(), QCryptographicHash::Sha1).toHex().left(8);
    QString readable;
    if (byMac) {
        for (const QChar c : row.macAddress.toLower())
            if ((c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f')) readable += c;
        readable = QStringLiteral("mac-") + readable.left(32);
    } else {
        readable = QStringLiteral("ip-") + reduced(row.ip, 40) + u'-' + reduced(row.hostName, 40);
    }
    return QStringLiteral("%1-%2-%3").arg(protocolIndex).arg(readable, QLatin1String(hash));
}

// Joins the names unchecked, which lets SitePublisher pass "+" as the key to get a subscription
// filter.
QString SiteTopic::text(const QString& prefix) const {
    const QString base = prefix + u'/' + site + u'/' + agent + u'/';
    switch (kind) {
    case Kind::Status: return base + kStatus;
    case Kind::Device: return base + kDevice + u'/' + deviceKey;
    case Kind::Events: return base + kEvents;
    }
    return {};
}

std::optional<SiteTopic> parseSiteTopic(const QString& prefix, const QString& topic) {
    if (!topic.startsWith(prefix + u'/')) return std::nullopt;
    // split() keeps empty levels, so a doubled slash leaves an empty name that isName() refuses,
    // and a trailing slash adds a level that none of the forms allows.
    const QStringList levels = topic.mid(prefix.size() + 1).split(u'/');
    if (levels.size() < 3 || !isName(levels[0], kMaxNameLength) || !isName(levels[1], kMaxNameLength)) return std::nullopt;
    SiteTopic parsed{SiteTopic::Kind::Status, levels[0], levels[1], {}};
    if (levels.size() == 3 && levels[2] == kStatus) return parsed;
    if (levels.size() == 3 && levels[2] == kEvents) {
        parsed.kind = SiteTopic::Kind::Events;
        return parsed;
    }
    if (levels.size() == 4 && levels[2] == kDevice && isName(levels[3], kMaxDeviceKeyLength)) {
        parsed.kind = SiteTopic::Kind::Device;
        parsed.deviceKey = levels[3];
        return parsed;
    }
    return std::nullopt;
}

QStringList readerTopicFilters(const QString& prefix) {
    return {prefix + QStringLiteral("/+/+/") + kStatus, prefix + QStringLiteral("/+/+/") + kDevice + QStringLiteral("/+"),
            prefix + QStringLiteral("/+/+/") + kEvents};
}
