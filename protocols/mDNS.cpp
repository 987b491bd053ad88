// NDI, Dante Controller and Dante Device: an mDNS PTR query to 224.0.0.251
// port 5353 from port 5353; the answers come on that group and port. Only the
// header flags, the owner name of the first record and that record's type,
// class and first data label are read; compression is not followed, the
// section counts and every further record are ignored. A row is identified by
// (IP, Extra Info): an answer adds a row, a cache-flush PTR response or a
// goodbye (a PTR response with TTL 0, first or among the answers of a message
// whose first record is another's) deletes one, a repeat changes nothing.

#include "core/TextCodec.h"
#include "protocols/Decoders.h"
#include "protocols/Encoders.h"
#include "protocols/mDNSMessage.h"

#include <cstring>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

namespace {
constexpr qsizetype kOwnerName = 12;  // right after the header
// No byte is taken once the name holds this many; the step that starts at 510
// can still add a dot and a byte, hence the buffer of 512.
constexpr qsizetype kNameCut = 511;
constexpr qsizetype kNameBuffer = 512;

// Record fields, counted from the owner name's terminator Z.
constexpr qsizetype kType = 1;
constexpr qsizetype kClass = 3;
constexpr qsizetype kTtl = 5;
constexpr qsizetype kFirstLabelLength = 11;  // after TTL (4) and data length (2)
constexpr qsizetype kFirstLabel = 12;

using namespace mdns;

// A plain search: the names are short, and a library search costs two
// calls (for the first byte, then the rest) on every datagram.
bool contains(ByteView text, std::string_view what) {
    const std::string_view bytes = chars(text);
    return what.empty() || std::search(bytes.begin(), bytes.end(), what.begin(), what.end()) != bytes.end();
}

// Labels joined by dots, up to the first zero byte or the end of the payload.
// Every byte that is not a label's own is taken for a length, compression
// pointers included. Returns the terminator position Z.
qsizetype readOwnerName(ByteView p, std::uint8_t (&name)[kNameBuffer], qsizetype& length) {
    qsizetype pos = kOwnerName;
    qsizetype left = 0;
    bool newLabel = true;
    length = 0;
    for (; pos < p.length() && p[pos] != 0; ++pos) {
        if (length >= kNameCut) continue;
        if (left == 0) {
            left = p[pos];
            newLabel = true;
            continue;
        }
        if (newLabel) {
            newLabel = false;
            if (length > 0) name[length++] = '.';
        }
        name[length++] = p[pos];
        --left;
    }
    return pos;
}

// ---- Goodbyes behind the first record ----
// A responder that withdraws a service (avahi, for one) says goodbye in one
// message: each record of the service with TTL 0, the first of them often the
// PTR of the service-type enumeration (_services._dns-sd._udp.local). Such a
// message is walked answer by answer, names followed through compression
// pointers, for the service's own PTR.
constexpr int kMostAnswers = 64;

struct Withdrawal {
    std::string owner;     // the PTR's owner name: the service type
    std::string instance;  // the first label of its data: the instance name
};

// The first answer that is a PTR with TTL 0 whose owner name holds `service`.
std::optional<Withdrawal> withdrawnInstance(ByteView p, std::string_view service) {
    const qsizetype n = p.length();
    if (n < kHeaderSize) return std::nullopt;
    qsizetype at = kHeaderSize;
    for (int questions = p.word(kQuestionCount); questions > 0; --questions) {
        at = skipName(p, at);
        if (at < 0 || at + 4 > n) return std::nullopt;
        at += 4;
    }
    Withdrawal found;
    for (int answers = std::min<int>(p.word(kAnswerCount), kMostAnswers); answers > 0; --answers) {
        if (!readName(p, at, found.owner)) return std::nullopt;
        at = skipName(p, at);
        if (at < 0 || at + kRecordFixed > n) return std::nullopt;
        const std::uint16_t type = p.word(at);
        const bool ttlZero = (p[at + 4] | p[at + 5] | p[at + 6] | p[at + 7]) == 0;
        const qsizetype data = at + kRecordFixed;
        const qsizetype dataEnd = data + p.word(at + 8);
        if (dataEnd > n) return std::nullopt;
        if (type == kTypePTR && ttlZero && found.owner.find(service) != std::string::npos) {
            const qsizetype label = firstLabelOf(p, data);
            if (label < 0 || label + p[label] >= n) return std::nullopt;
            found.instance.assign(reinterpret_cast<const char*>(p.data() + label + 1), p[label]);
            return found;
        }
        at = dataEnd;
    }
    return std::nullopt;
}

// The row change of an answer (or goodbye) for `instance` of `ownerName`.
// `instanceInDatagram`: the instance lies in the datagram's bytes (that of a
// goodbye found behind the first record does not). In line: it is most of
// what a datagram costs beside the name's walk.
Q_ALWAYS_INLINE RowChange rowChange(const QString& peerIP, const DecodeFacts& facts, ByteView ownerName,
                                    ByteView instance, bool removal, bool instanceInDatagram = true);

ByteView bytesOf(const std::string& bytes) {
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), qsizetype(bytes.size())};
}

// ---- The device's side: a query for the record's service, and its answer ----

// The name at `at` in wire form (its pointers followed, the root label
// included) and as lower-case dotted text; false when malformed.
bool readQueriedName(ByteView p, qsizetype at, QByteArray& wire, QByteArray& dotted) {
    wire.clear();
    dotted.clear();
    const bool read = walkName(p, at, [&](ByteView label) {
        const auto bytes = reinterpret_cast<const char*>(label.data());
        wire += char(label.length());
        wire.append(bytes, label.length());
        if (!dotted.isEmpty()) dotted += '.';
        dotted.append(bytes, label.length());
        return true;
    });
    wire += '\0';
    dotted = dotted.toLower();
    return read;
}

// Whether a PTR (or ANY) question of the query `payload` names the service
// the record's own query asks for, compared case-insensitively as dotted
// text (one label "default._dante-ddm-c" and two labels "default",
// "_dante-ddm-c" are the same name). `question`: the name as asked.
bool hearsQuery(const ProtocolRecord& record, const QByteArray& payload, QByteArray& question) {
    const ByteView p(payload);
    if (p.length() < kHeaderSize || (p.word(kFlags) & kResponse)) return false;
    const QByteArray probe = record.probe();
    QByteArray wire, service;
    if (!readQueriedName(ByteView(probe), kOwnerName, wire, service)) return false;
    qsizetype at = kHeaderSize;
    for (int questions = p.word(kQuestionCount); questions > 0; --questions) {
        QByteArray dotted;
        const bool read = readQueriedName(p, at, wire, dotted);
        at = skipName(p, at);
        if (!read || at < 0 || at + 4 > p.length()) return false;
        const std::uint16_t type = p.word(at);
        at += 4;
        if ((type == kTypePTR || type == kTypeANY) && dotted == service) {
            question = wire;
            return true;
        }
    }
    return false;
}

QByteArray deviceReply(const DeviceFacts& device, const QByteArray& question) {
    return encodemDNSPtrResponse(question, device.name);
}

constexpr DeviceRecord mdnsDevice(const char* name, const char* nameTemplate) {
    return {
        .names = {name},
        .nameTemplate = nameTemplate,
        .hears = hearsQuery,
        .reply = deviceReply,
        .replyRepeatsQuestion = true,
        .answersOneShotQueries = true,
        .multicastHops = 255,
    };
}
const DeviceRecord kNdiDevice = mdnsDevice("ndi", "SIM-PC-%d (Camera 1)");
const DeviceRecord kDanteControllerDevice = mdnsDevice("dante-controller", nullptr);
const DeviceRecord kDanteDeviceDevice = mdnsDevice("dante-device", nullptr);

constexpr std::uint16_t kmDNSPort = 5353;
const char* const kmDNSGroup = "224.0.0.251";

// The query of one of the three services, and its record.
ProtocolRecord mdnsProtocol(const char16_t* label, QByteArray (*probe)(), std::string_view service,
                            std::string_view ownService, bool splitsSourceNames, const char* help,
                            const DeviceRecord& device) {
    return {
        .label = label,
        .port = kmDNSPort,
        .group = kmDNSGroup,
        .probePort = kmDNSPort,
        .probe = probe,
        .usesInterfaceChoice = false,
        .endpointDecoder = decodemDNSReply,
        .multicastDecoder = decodemDNSReply,
        .opening = splitsSourceNames ? RowOpening::NdiSource : RowOpening::WebPage,
        .mdnsService = service,
        .mdnsOwnService = ownService,
        .splitsSourceNames = splitsSourceNames,
        .help = help,
        .device = &device,
    };
}

QByteArray query(const char* text1, const char* text2, const char* text3) {
    ByteArray probe;
    writeMdnsQuery(probe, text1, text2, text3);
    return probe.toQByteArray();
}
}  // namespace

const ProtocolRecord& ndiProtocol() {
    static const ProtocolRecord record = mdnsProtocol(
        u"NDI", [] { return query("_ndi", "_tcp", "local"); }, "_ndi", "_ndi", true,
        "mDNS query for _ndi._tcp.local; lists each NDI source (Host name)\n"
        "with the machine that offers it (Extra Info)", kNdiDevice);
    return record;
}

const ProtocolRecord& danteControllerProtocol() {
    static const ProtocolRecord record = mdnsProtocol(
        u"Dante Controller", [] { return query("default._dante-ddm-c", "_tcp", "local"); }, "_dante", "_dante-ddm-c", false,
        "mDNS query for default._dante-ddm-c._tcp.local; lists each\n"
        "answering instance (Host name) and its service name (Extra Info)", kDanteControllerDevice);
    return record;
}

const ProtocolRecord& danteDeviceProtocol() {
    static const ProtocolRecord record = mdnsProtocol(
        u"Dante Device", [] { return query("default._dante-ddm-d", "_udp", "local"); }, "_dante", "_dante-ddm-d", false,
        "mDNS query for default._dante-ddm-d._udp.local; lists each\n"
        "answering instance (Host name) and its service name (Extra Info)", kDanteDeviceDevice);
    return record;
}

void writeMdnsQuery(ByteArray& probe, const char* text1, const char* text2, const char* text3) {
    const char* texts[] = {text1, text2, text3};
    qsizetype total = 20;
    for (const char* t : texts) total += static_cast<qsizetype>(std::strlen(t));
    probe.setLength(total);

    // Header: ID 0, flags 0, QDCOUNT 1, no other records.
    for (qsizetype i = 0; i < 12; ++i) probe[i] = 0;
    probe[5] = 1;

    qsizetype at = 12;
    for (const char* t : texts) {
        const auto length = static_cast<qsizetype>(std::strlen(t));
        probe[at++] = static_cast<std::uint8_t>(length);
        for (qsizetype i = 0; i < length; ++i) probe[at++] = static_cast<std::uint8_t>(t[i]);
    }
    probe[at++] = 0x00;  // root label
    probe[at++] = 0x00;  // QTYPE PTR
    probe[at++] = 0x0C;
    probe[at++] = 0x00;  // QCLASS IN, unicast-response bit clear
    probe[at++] = 0x01;
}

RowChange decodemDNSReply(const Datagram& datagram, const DecodeFacts& facts) {
    const ByteView p = datagram.payload();
    const qsizetype n = p.length();
    if (n <= kOwnerName) return {};

    const std::uint16_t flags = p.word(kFlags);
    std::uint8_t nameBytes[kNameBuffer];
    qsizetype nameLength = 0;
    const qsizetype z = readOwnerName(p, nameBytes, nameLength);
    const ByteView ownerName(nameBytes, nameLength);

    // A protocol without a service (a late hand-over under another protocol)
    // lists nothing.
    const std::string_view service = facts.amongAll ? facts.scanned.mdnsOwnService : facts.scanned.mdnsService;
    if (service.empty()) return {};
    if (!contains(ownerName, service)) {
        if (!(flags & kResponse)) return {};
        const std::optional<Withdrawal> withdrawn = withdrawnInstance(p, service);
        if (!withdrawn) return {};
        return rowChange(datagram.PeerIP, facts, bytesOf(withdrawn->owner), bytesOf(withdrawn->instance), true, false);
    }
    // A message with no flag set is a query; only Dante's netaudio ones count.
    if (flags == 0 && !contains(ownerName, "netaudio")) return {};

    const std::uint16_t type = z + kType + 1 < n ? p.word(z + kType) : 0;
    const std::uint16_t recordClass = z + kClass + 1 < n ? p.word(z + kClass) : 0;
    ByteView instance{p.data(), 0};
    if (z + kFirstLabel < n) {
        const qsizetype labelLength = p[z + kFirstLabelLength];
        const qsizetype start = z + kFirstLabel;
        qsizetype pos = start;
        while (pos < n && p[pos] != 0 && pos - start < labelLength) ++pos;
        instance = {p.data() + start, pos - start};
    }
    // A goodbye: TTL 0, where the whole TTL is there.
    const bool goodbye = z + kTtl + 3 < n && (p[z + kTtl] | p[z + kTtl + 1] | p[z + kTtl + 2] | p[z + kTtl + 3]) == 0;
    const bool removal = (flags & kResponse) && type == kTypePTR && ((recordClass & kCacheFlush) || goodbye);
    return rowChange(datagram.PeerIP, facts, ownerName, instance, removal);
}

namespace {

Q_ALWAYS_INLINE RowChange rowChange(const QString& peerIP, const DecodeFacts& facts, ByteView ownerName,
                                    ByteView instance, bool removal, bool instanceInDatagram) {
    // NDI names its sources "MACHINE (Source)": the source is the host name and
    // the machine part, space included, stands in for the owner name.
    bool ownerInDatagram = false;
    if (facts.scanned.splitsSourceNames) {
        const std::string_view label = chars(instance);
        const std::size_t open = label.find('(');
        if (open != std::string_view::npos) {
            const std::string_view source = label.substr(open + 1);
            const std::size_t close = source.find(')');
            ownerName = {instance.data(), qsizetype(open)};
            instance = {instance.data() + open + 1, qsizetype(close == std::string_view::npos ? source.size() : close)};
            ownerInDatagram = instanceInDatagram;
        }
    }

    // A row is found by (IP, Extra Info); the host name matters only to a row
    // the table adds, not to the repeats that confirm one, nor to a removal.
    // Texts that lie in the datagram are left to the table to convert, so a
    // repeat makes none; the dotted owner name lies in a local buffer.
    RowChange change;
    change.kind = removal ? RowChange::Kind::Remove : RowChange::Kind::AddUnlessListed;
    change.row.ip = peerIP;
    change.ignoreOwnAddress = false;
    if (ownerInDatagram) change.unconvertedExtraInfo = {ownerName.data(), ownerName.length(), utf8ToText};
    else change.row.extraInfo = utf8ToText(ownerName.data(), ownerName.length());
    if (!removal) change.unconvertedHostName = {instance.data(), instance.length(), utf8ToText};
    return change;
}

}  // namespace

QByteArray encodemDNSPtrResponse(const QByteArray& ownerName, const QByteArray& instance) {
    const QByteArray label = instance.left(kLabelLimit);
    QByteArray message;
    for (const std::uint16_t field : {0, kResponse | kAuthoritative, 0, 1, 0, 0}) appendWord(message, field);  // ID to ARCOUNT: one answer
    message.append(ownerName);
    appendWord(message, kTypePTR);
    appendWord(message, kClassIN);  // a shared record: no cache-flush bit
    appendWord(message, 0);         // TTL 4500
    appendWord(message, 4500);
    appendWord(message, std::uint16_t(1 + label.size() + 2));
    message.append(char(label.size()));
    message.append(label);
    appendWord(message, kPointer | kOwnerName);  // the rest of the name: the owner name
    return message;
}
