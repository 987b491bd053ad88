#include "protocols/mDNSMessage.h"

#include "core/TextCodec.h"
#include "protocols/Encoders.h"

#include <algorithm>

namespace mdns {

namespace {
constexpr int kMostPointerJumps = 16;
constexpr std::size_t kLongestName = 254;
// Each record takes at least 11 bytes (a root owner and the fixed part), so
// a datagram of 8,192 bytes holds at most 744: a larger count is a lie.
constexpr qsizetype kSmallestRecord = 1 + kRecordFixed;
constexpr qsizetype kSmallestQuestion = 1 + 4;
constexpr std::uint16_t kPort = 5353;
const char* const kGroup = "224.0.0.251";

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

void appendCanonicalLabel(std::string& name, std::string_view label) {
    if (!name.empty()) name += '.';
    const std::size_t start = name.size();
    name.append(label);
    for (std::size_t i = start; i < name.size(); ++i) {
        const char c = name[i];
        if (c >= 'A' && c <= 'Z') {
            name[i] = lower(c);
        } else if (c == '.' || c == '\\') {
            name.insert(i, 1, '\\');
            ++i;
        }
    }
}
}  // namespace

qsizetype skipName(ByteView p, qsizetype at) {
    while (at < p.length()) {
        const std::uint8_t length = p[at];
        if (length == 0) return at + 1;
        if ((length & 0xC0) == 0xC0) return at + 1 < p.length() ? at + 2 : -1;
        if (length & 0xC0) return -1;
        at += 1 + length;
    }
    return -1;
}

qsizetype firstLabelOf(ByteView p, qsizetype at) {
    for (int jumps = 0; at + 1 < p.length() && (p[at] & 0xC0) == 0xC0; ++jumps) {
        if (jumps == kMostPointerJumps) return -1;
        at = qsizetype(p[at] & 0x3F) << 8 | p[at + 1];
    }
    return at < p.length() && (p[at] & 0xC0) == 0 ? at : -1;
}

std::optional<ByteView> firstLabel(ByteView p, qsizetype at) {
    const qsizetype label = firstLabelOf(p, at);
    if (label < 0 || p[label] == 0 || label + p[label] >= p.length()) return std::nullopt;
    return ByteView(p.data() + label + 1, p[label]);
}

bool readName(ByteView p, qsizetype at, std::string& name) {
    name.clear();
    return walkName(p, at, [&name](ByteView label) {
        if (name.size() + std::size_t(label.length()) > kLongestName) return false;
        if (!name.empty()) name += '.';
        name.append(chars(label));
        return true;
    });
}

bool readCanonicalName(ByteView p, qsizetype at, std::string& name) {
    name.clear();
    name.reserve(64);
    qsizetype wireLength = 1;
    return walkName(p, at, [&](ByteView label) {
        wireLength += 1 + label.length();
        if (wireLength > qsizetype(kLongestName) + 1) return false;
        appendCanonicalLabel(name, chars(label));
        return true;
    });
}

std::string canonical(std::string_view dotted) {
    std::string name;
    for (const char c : dotted) name += lower(c);
    return name;
}

std::optional<std::vector<Record>> readRecords(ByteView p) {
    const qsizetype n = p.length();
    if (n < kHeaderSize) return std::nullopt;
    const qsizetype questions = p.word(kQuestionCount);
    qsizetype records = 0;
    for (qsizetype section = kAnswerCount; section < kHeaderSize; section += 2) records += p.word(section);
    if (questions * kSmallestQuestion + records * kSmallestRecord > n - kHeaderSize) return std::nullopt;

    qsizetype at = kHeaderSize;
    for (qsizetype q = 0; q < questions; ++q) {
        at = skipName(p, at);
        if (at < 0 || at + 4 > n) return std::nullopt;
        at += 4;
    }
    std::vector<Record> read(static_cast<std::size_t>(records));
    for (Record& record : read) {
        if (!readCanonicalName(p, at, record.owner)) return std::nullopt;
        at = skipName(p, at);
        if (at < 0 || at + kRecordFixed > n) return std::nullopt;
        record.type = p.word(at);
        record.recordClass = p.word(at + 2);
        record.ttl = std::uint32_t(p.word(at + 4)) << 16 | p.word(at + 6);
        record.dataLength = p.word(at + 8);
        record.data = at + kRecordFixed;
        at = record.data + record.dataLength;
        if (at > n) return std::nullopt;
    }
    return read;
}

namespace {
// The record's data alone, so that no read of it passes its end.
ByteView dataOf(ByteView p, const Record& record) { return {p.data(), record.data + record.dataLength}; }

// A name in a record's data: it must start inside the data (its pointers
// may lead anywhere before).
std::optional<std::string> nameInData(ByteView p, const Record& record, qsizetype at) {
    std::string name;
    if (at >= record.data + record.dataLength || !readCanonicalName(dataOf(p, record), at, name)) return std::nullopt;
    return name;
}
}  // namespace

std::optional<ServiceLocation> readSrv(ByteView p, const Record& record) {
    constexpr qsizetype kPort = 4, kTarget = 6;  // after priority and weight
    if (record.type != kTypeSRV || record.dataLength <= kTarget) return std::nullopt;
    auto target = nameInData(p, record, record.data + kTarget);
    if (!target) return std::nullopt;
    return ServiceLocation{p.word(record.data + kPort), std::move(*target)};
}

std::optional<std::string> readPtr(ByteView p, const Record& record) {
    if (record.type != kTypePTR) return std::nullopt;
    return nameInData(p, record, record.data);
}

std::optional<std::uint32_t> readA(ByteView p, const Record& record) {
    if (record.type != kTypeA || record.dataLength != 4) return std::nullopt;
    return std::uint32_t(p.word(record.data)) << 16 | p.word(record.data + 2);
}

std::optional<ByteView> txtValue(ByteView p, const Record& record, std::string_view key) {
    if (record.type != kTypeTXT) return std::nullopt;
    const qsizetype end = record.data + record.dataLength;
    for (qsizetype at = record.data; at < end;) {
        const qsizetype length = p[at];
        if (at + 1 + length > end) return std::nullopt;
        const std::string_view entry = chars(ByteView(p.data() + at + 1, length));
        const std::size_t equals = entry.find('=');
        const std::string_view name = entry.substr(0, equals);
        if (equals != std::string_view::npos && name.size() == key.size() &&
            std::equal(name.begin(), name.end(), key.begin(), [](char a, char b) { return lower(a) == lower(b); }))
            return ByteView(p.data() + at + 1 + qsizetype(equals) + 1, length - qsizetype(equals) - 1);
        at += 1 + length;
    }
    return std::nullopt;
}

namespace {
// `name` is one label followed by `type`: the length of that label's
// canonical text, else -1.
qsizetype instanceLabelEnd(std::string_view name, std::string_view type) {
    if (name.size() <= type.size() + 1 || !name.ends_with(type)) return -1;
    const std::size_t dot = name.size() - type.size() - 1;
    if (name[dot] != '.') return -1;
    for (std::size_t i = 0; i < dot; ++i) {
        if (name[i] == '\\') ++i;             // an escaped dot or backslash
        else if (name[i] == '.') return -1;   // more than one label before the type
    }
    return qsizetype(dot);
}

// Every instance costs a walk of the records for its SRV, TXT and address:
// a bound keeps a message of hundreds of pointers from costing milliseconds.
// A responder's full answer (9,000 bytes) holds fewer instances than this.
constexpr std::size_t kMostInstances = 64;

template <typename Match>
const Record* findRecord(const std::vector<Record>& records, std::uint16_t type, Match&& match) {
    for (const Record& record : records)
        if (record.type == type && match(record)) return &record;
    return nullptr;
}
}  // namespace

std::vector<ServiceInstance> serviceInstances(ByteView p, const std::vector<Record>& records,
                                              const std::vector<Browse>& browses) {
    std::vector<ServiceInstance> found;
    for (const Record& record : records) {
        if (found.size() == kMostInstances) break;
        if (record.type != kTypePTR) continue;
        const auto browse = std::find_if(browses.begin(), browses.end(), [&](const Browse& b) { return b.owner == record.owner; });
        if (browse == browses.end()) continue;
        std::optional<std::string> name = readPtr(p, record);
        if (!name || instanceLabelEnd(*name, browse->instanceType) < 0) continue;
        if (std::any_of(found.begin(), found.end(), [&](const ServiceInstance& i) { return i.name == *name; })) continue;
        const std::optional<ByteView> label = firstLabel(p, record.data);
        if (!label) continue;
        ServiceInstance instance;
        instance.name = std::move(*name);
        instance.label = *label;
        instance.browse = std::size_t(browse - browses.begin());
        instance.goodbye = record.ttl == 0;
        const auto own = [&instance](const Record& r) { return r.owner == instance.name; };
        if (const Record* srv = findRecord(records, kTypeSRV, own)) {
            instance.location = readSrv(p, *srv);
            if (instance.location)
                if (const Record* a = findRecord(records, kTypeA, [&](const Record& r) { return r.owner == instance.location->target; }))
                    instance.address = readA(p, *a);
        }
        if (const Record* txt = findRecord(records, kTypeTXT, own)) instance.text = *txt;
        found.push_back(std::move(instance));
    }
    return found;
}

std::optional<std::vector<ServiceInstance>> announcedInstances(ByteView p, const std::vector<Browse>& browses) {
    if (p.length() < kHeaderSize) return std::nullopt;
    if (!(p.word(kFlags) & kResponse)) return std::vector<ServiceInstance>{};
    const std::optional<std::vector<Record>> records = readRecords(p);
    if (!records) return std::nullopt;
    return serviceInstances(p, *records, browses);
}

namespace {
// An address a device can have on the network: not "this host", loopback,
// multicast or broadcast (an A record claiming one is not believed).
bool isDeviceAddress(std::uint32_t address) {
    const std::uint32_t first = address >> 24;
    return first != 0 && first != 127 && first < 224;
}
}  // namespace

void appendInstanceChanges(const Datagram& datagram, const DecodeFacts& facts, const std::vector<Browse>& browses,
                           InstanceText extraInfo, RowChanges& changes) {
    const ByteView p = datagram.payload();
    const std::optional<std::vector<ServiceInstance>> instances = announcedInstances(p, browses);
    if (!instances) {
        facts.noteMalformed();
        return;
    }
    for (const ServiceInstance& instance : *instances) {
        RowChange change;
        change.kind = instance.goodbye ? RowChange::Kind::RemoveKeyed : RowChange::Kind::AddOrUpdateKeyed;
        // One to one with the name's bytes, whatever they are.
        change.key = QString::fromLatin1(instance.name.data(), qsizetype(instance.name.size()));
        change.ignoreOwnAddress = false;
        change.row.ip = instance.address && isDeviceAddress(*instance.address) ? ipv4AddressText(*instance.address)
                                                                                : datagram.PeerIP;
        change.row.hostName = utf8ToText(instance.label.data(), instance.label.length());
        change.row.extraInfo = extraInfo(p, change.row.ip, instance);
        changes.push_back(std::move(change));
    }
}

ProtocolRecord serviceProtocol(const char16_t* label, QByteArray (*probe)(), ChangesDecoder decoder,
                               RowAddress (*rowAddress)(const DeviceRow&), const char* help, const char* commandName,
                               const DeviceRecord& device) {
    return {
        .label = label,
        .port = kPort,
        .group = kGroup,
        .probePort = kPort,
        .probe = probe,
        .usesInterfaceChoice = false,
        .endpointDecoder = nullptr,
        .multicastDecoder = nullptr,
        .changesDecoder = decoder,
        .opening = RowOpening::RowAddress,
        .rowAddress = rowAddress,
        .mdnsService = {},
        .splitsSourceNames = false,
        .help = help,
        .commandName = commandName,
        .device = &device,
    };
}

bool hearsOwnQuery(const ProtocolRecord& record, const QByteArray& payload, QByteArray&) {
    const QByteArray probe = record.probe();
    const ByteView own(probe);
    std::vector<std::string> names;
    qsizetype at = kHeaderSize;
    for (int questions = own.word(kQuestionCount); questions > 0; --questions) {
        if (!readCanonicalName(own, at, names.emplace_back())) return false;
        at = skipName(own, at) + 4;
    }
    return askedName(ByteView(payload), std::vector<std::string_view>(names.begin(), names.end())).has_value();
}

QString txtText(ByteView p, const ServiceInstance& instance, std::string_view key) {
    if (!instance.text) return {};
    const std::optional<ByteView> value = txtValue(p, *instance.text, key);
    return value ? utf8ToText(value->data(), value->length()) : QString();
}

std::optional<std::size_t> askedName(ByteView p, const std::vector<std::string_view>& names) {
    if (p.length() < kHeaderSize || (p.word(kFlags) & kResponse)) return std::nullopt;
    qsizetype at = kHeaderSize;
    std::string name;
    for (int questions = p.word(kQuestionCount); questions > 0; --questions) {
        const bool read = readCanonicalName(p, at, name);
        at = skipName(p, at);
        if (!read || at < 0 || at + 4 > p.length()) return std::nullopt;
        const std::uint16_t type = p.word(at);
        at += 4;
        const auto asked = std::find(names.begin(), names.end(), name);
        if ((type == kTypePTR || type == kTypeANY) && asked != names.end()) return std::size_t(asked - names.begin());
    }
    return std::nullopt;
}


QByteArray encodeName(std::string_view dotted) { return encodeName({}, dotted); }

QByteArray encodeName(const QByteArray& label, std::string_view dotted) {
    QByteArray out;
    auto put = [&out](QByteArrayView bytes) {
        const QByteArrayView cut = bytes.first(std::min<qsizetype>(bytes.size(), kLabelLimit));
        out += char(cut.size());
        out += cut;
    };
    if (!label.isEmpty()) put(label);
    for (std::size_t start = 0; start < dotted.size();) {
        const std::size_t dot = std::min(dotted.find('.', start), dotted.size());
        put(QByteArrayView(dotted.data() + start, qsizetype(dot - start)));
        start = dot + 1;
    }
    return out + '\0';
}

QByteArray encodeQuery(const std::vector<std::string_view>& dottedNames) {
    QByteArray message;
    for (const std::uint16_t field : {std::uint16_t(0), std::uint16_t(0), std::uint16_t(dottedNames.size()), std::uint16_t(0),
                                      std::uint16_t(0), std::uint16_t(0)})
        appendWord(message, field);
    for (const std::string_view name : dottedNames) {
        message += encodeName(name);
        appendWord(message, kTypePTR);
        appendWord(message, kClassIN);  // a multicast answer is asked for
    }
    return message;
}

void putRecord(QByteArray& out, const QByteArray& owner, std::uint16_t type, bool unique, std::uint32_t ttl,
               const QByteArray& data) {
    out += owner;
    appendWord(out, type);
    appendWord(out, unique ? kCacheFlush | kClassIN : kClassIN);
    appendWord(out, std::uint16_t(ttl >> 16));
    appendWord(out, std::uint16_t(ttl & 0xFFFF));
    appendWord(out, std::uint16_t(data.size()));
    out += data;
}

}  // namespace mdns

QByteArray encodemDNSServiceResponse(const std::vector<MdnsServiceAnnouncement>& services, std::string_view hostName,
                                     std::uint32_t address, bool goodbye) {
    using namespace mdns;
    const std::uint32_t ttl = goodbye ? 0 : 4500;
    const std::uint32_t hostTtl = goodbye ? 0 : 120;
    QByteArray records;
    for (const MdnsServiceAnnouncement& service : services) {
        const QByteArray instance = encodeName(service.instance, service.type);
        putRecord(records, encodeName(service.subtype.empty() ? service.type : service.subtype), kTypePTR, false, ttl,
                  instance);
        QByteArray srv;
        for (const std::uint16_t field : {std::uint16_t(0), std::uint16_t(0), service.port}) appendWord(srv, field);
        putRecord(records, instance, kTypeSRV, true, hostTtl, srv + encodeName(hostName));
        QByteArray txt;
        for (const QByteArray& entry : service.text) txt += char(std::min<qsizetype>(entry.size(), 255)) + entry.left(255);
        putRecord(records, instance, kTypeTXT, true, ttl, txt.isEmpty() ? QByteArray(1, '\0') : txt);
    }
    QByteArray a;
    appendWord(a, std::uint16_t(address >> 16));
    appendWord(a, std::uint16_t(address & 0xFFFF));
    putRecord(records, encodeName(hostName), kTypeA, true, hostTtl, a);

    QByteArray message;
    const auto answers = std::uint16_t(3 * services.size() + 1);
    for (const std::uint16_t field : {std::uint16_t(0), std::uint16_t(kResponse | kAuthoritative), std::uint16_t(0), answers,
                                      std::uint16_t(0), std::uint16_t(0)})
        appendWord(message, field);
    return message + records;
}
