// PTP Clocks: no probe; the clocks of IEEE 1588-2008 (PTP version 2 over
// UDP/IPv4) multicast their Announce messages to 224.0.1.129 port 320 at the
// interval each message names. A row per sending port and domain: whether
// the sender is the grandmaster it announces, and that grandmaster's
// identity and qualities. Every other message on the port (Follow_Up,
// Delay_Resp, management, signalling) changes nothing.

#include "protocols/Decoders.h"
#include "protocols/Encoders.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <map>

namespace {
// Common header.
constexpr qsizetype kMessageType = 0;  // low four bits
constexpr qsizetype kVersion = 1;      // low four bits
constexpr qsizetype kMessageLength = 2;
constexpr qsizetype kDomain = 4;
constexpr qsizetype kFlags = 6;
constexpr qsizetype kSourcePortIdentity = 20;  // clock identity (8), port number (2)
constexpr qsizetype kClockIdentityLength = 8;
constexpr qsizetype kSourcePort = 28;
constexpr qsizetype kControl = 32;
constexpr qsizetype kLogMessageInterval = 33;
// Announce body.
constexpr qsizetype kCurrentUtcOffset = 44;
constexpr qsizetype kPriority1 = 47;
constexpr qsizetype kClockClass = 48;
constexpr qsizetype kClockAccuracy = 49;
constexpr qsizetype kVariance = 50;
constexpr qsizetype kPriority2 = 52;
constexpr qsizetype kGrandmasterIdentity = 53;
constexpr qsizetype kStepsRemoved = 61;
constexpr qsizetype kTimeSource = 63;
constexpr qsizetype kAnnounceLength = 64;

constexpr std::uint8_t kAnnounce = 0xB;
constexpr std::uint8_t kVersion2 = 2;
constexpr std::uint8_t kControlOther = 5;  // what version 2 puts in the old control field
// The interval a message leaves unsaid (0x7F) is the default profile's: 2 s.
constexpr std::int8_t kUnsaidInterval = 0x7F;
constexpr int kDefaultLogInterval = 1;
// Intervals from 1/128 s to 64 s; a sender cannot keep its row for hours.
constexpr int kShortestLogInterval = -7;
constexpr int kLongestLogInterval = 6;


// "00-1b-21-ff-fe-aa-bb-cc".
QString identityText(ByteView p, qsizetype at) {
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(p.data() + at), kClockIdentityLength).toHex('-'));
}

// The MAC address a clock identity was made of (bytes 3 and 4 are ff fe), or empty.
QString macOfIdentity(ByteView p, qsizetype at) {
    if (p[at + 3] != 0xFF || p[at + 4] != 0xFE) return {};
    const char mac[6] = {char(p[at]), char(p[at + 1]), char(p[at + 2]), char(p[at + 5]), char(p[at + 6]), char(p[at + 7])};
    return QString::fromLatin1(QByteArray(mac, 6).toHex('-'));
}

int intervalMSecs(std::int8_t logInterval) {
    const int log = logInterval == kUnsaidInterval ? kDefaultLogInterval
                                                   : std::clamp<int>(logInterval, kShortestLogInterval, kLongestLogInterval);
    return log >= 0 ? 1000 << log : std::max(1, 1000 >> -log);
}

// "2 grandmasters in domain 0" for each domain whose rows announce more than
// one grandmaster, read from the rows' own Extra Info.
QString grandmastersNote(const std::vector<const DeviceRow*>& rows) {
    std::map<int, QSet<QString>> grandmasters;
    for (const DeviceRow* row : rows) {
        const QStringList parts = row->extraInfo.split(QStringLiteral(", "));
        if (parts.size() < 2 || !parts[0].startsWith(QLatin1String("domain ")) ||
            !parts[1].startsWith(QLatin1String("grandmaster ")))
            continue;
        bool ok = false;
        const int domain = parts[0].sliced(7).toInt(&ok);
        if (ok) grandmasters[domain].insert(parts[1].sliced(12));
    }
    QStringList notes;
    for (const auto& [domain, identities] : grandmasters)
        if (identities.size() > 1) notes << QStringLiteral("%1 grandmasters in domain %2").arg(identities.size()).arg(domain);
    return notes.join(QStringLiteral(", "));
}


// A simulated grandmaster: its clock identity made of its MAC address, its
// domain the number its extra text starts with.
QByteArray deviceAnnouncement(const DeviceFacts& device, const QByteArray&) {
    PtpAnnounce announce;
    announce.clockIdentity = clockIdentityOfMac(device.mac);
    announce.grandmasterIdentity = announce.clockIdentity;
    announce.domain = std::uint8_t(std::clamp(device.extra.toInt(), 0, 255));
    return encodePTPAnnounce(announce);
}

const DeviceRecord kDevice{
    .names = {"ptp"},
    .extraTemplate = "0",
    .reply = deviceAnnouncement,
};
}  // namespace

const ProtocolRecord& ptpProtocol() {
    static const ProtocolRecord record{
        .label = u"PTP Clocks",
        .port = 320,
        .group = "224.0.1.129",
        .probePort = 320,
        .probe = [] { return QByteArray(); },
        .usesInterfaceChoice = false,
        .endpointDecoder = decodePTPAnnounce,
        .multicastDecoder = decodePTPAnnounce,
        .opening = RowOpening::WebPage,
        .mdnsService = {},
        .splitsSourceNames = false,
        .help = "sends nothing; listens for PTP version 2 Announce messages on\n"
                "224.0.1.129 port 320 and lists each clock per domain: grandmaster\n"
                "or boundary clock, the grandmaster's identity and qualities\n"
                "(port 320 needs root or CAP_NET_BIND_SERVICE)",
        .commandName = "ptp",
        .device = &kDevice,
        .rowsNote = grandmastersNote,
    };
    return record;
}

RowChange decodePTPAnnounce(const Datagram& datagram, const DecodeFacts& facts) {
    const ByteView p = datagram.payload();
    const qsizetype n = p.length();
    if (n <= kVersion || (p[kMessageType] & 0x0F) != kAnnounce || (p[kVersion] & 0x0F) != kVersion2) return {};
    // An Announce shorter than its body, or whose length field does not fit.
    if (n < kAnnounceLength || p.word(kMessageLength) < kAnnounceLength || p.word(kMessageLength) > n) {
        facts.noteMalformed();
        return {};
    }

    const QString sender = identityText(p, kSourcePortIdentity);
    const QString grandmaster = identityText(p, kGrandmasterIdentity);
    const bool isGrandmaster = std::equal(p.data() + kSourcePortIdentity, p.data() + kSourcePortIdentity + kClockIdentityLength,
                                          p.data() + kGrandmasterIdentity);
    char extra[160];
    const int extraLength = std::snprintf(
        extra, sizeof extra,
        "domain %u, grandmaster %s, priority1 %u, class %u, accuracy 0x%02x, variance 0x%04x, priority2 %u, "
        "steps %u, time source 0x%02x",
        unsigned(p[kDomain]), qPrintable(grandmaster), unsigned(p[kPriority1]), unsigned(p[kClockClass]),
        unsigned(p[kClockAccuracy]), unsigned(p.word(kVariance)), unsigned(p[kPriority2]),
        unsigned(p.word(kStepsRemoved)), unsigned(p[kTimeSource]));

    RowChange change;
    change.kind = RowChange::Kind::AddOrUpdateKeyed;
    change.ignoreOwnAddress = false;  // a clock on this very machine counts as much as any
    change.key = QStringLiteral("%1:%2 domain %3").arg(sender).arg(p.word(kSourcePort)).arg(p[kDomain]);
    change.row.ip = datagram.PeerIP;
    change.row.hostName = isGrandmaster ? QStringLiteral("Grandmaster") : QStringLiteral("Boundary clock");
    change.row.macAddress = macOfIdentity(p, kSourcePortIdentity);
    change.row.extraInfo = QString::fromLatin1(extra, extraLength);
    change.row.announceIntervalMSecs = intervalMSecs(std::int8_t(p[kLogMessageInterval]));
    return change;
}

QByteArray encodePTPAnnounce(const PtpAnnounce& announce) {
    QByteArray message(kAnnounceLength, '\0');
    message[kMessageType] = char(kAnnounce);
    message[kVersion] = char(kVersion2);
    putWord(message, kMessageLength, kAnnounceLength);
    message[kDomain] = char(announce.domain);
    putWord(message, kFlags, 0x0008);  // PTP timescale
    const auto putIdentity = [&](qsizetype at, const QByteArray& identity) {
        const QByteArray bytes = identity.leftJustified(kClockIdentityLength, '\0', true);
        std::copy_n(bytes.constData(), kClockIdentityLength, message.data() + at);
    };
    putIdentity(kSourcePortIdentity, announce.clockIdentity);
    putWord(message, kSourcePort, 1);
    message[kControl] = char(kControlOther);
    message[kLogMessageInterval] = char(announce.logMessageInterval);
    putWord(message, kCurrentUtcOffset, 37);
    message[kPriority1] = char(announce.priority1);
    message[kClockClass] = char(announce.clockClass);
    message[kClockAccuracy] = char(announce.clockAccuracy);
    putWord(message, kVariance, announce.variance);
    message[kPriority2] = char(announce.priority2);
    putIdentity(kGrandmasterIdentity, announce.grandmasterIdentity);
    putWord(message, kStepsRemoved, announce.stepsRemoved);
    message[kTimeSource] = char(announce.timeSource);
    return message;
}

QByteArray clockIdentityOfMac(const QByteArray& mac) {
    const QByteArray six = mac.leftJustified(6, '\0', true);
    return six.first(3) + QByteArray("\xff\xfe", 2) + six.sliced(3);
}
