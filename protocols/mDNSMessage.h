#pragma once
// The one reader and writer of mDNS messages that every mDNS protocol shares:
// big-endian words, names (compression pointers followed, loops refused) and
// the records after the questions, each read checked against the payload;
// and the writer of queries and of the records a simulated responder sends.

#include "core/ByteArray.h"
#include "protocols/Encoders.h"
#include "protocols/Protocol.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mdns {

inline constexpr qsizetype kHeaderSize = 12;
inline constexpr qsizetype kFlags = 2;
inline constexpr qsizetype kQuestionCount = 4;
inline constexpr qsizetype kAnswerCount = 6;      // then the authority and the additional count
inline constexpr qsizetype kRecordFixed = 10;     // type, class, TTL, data length
inline constexpr std::uint16_t kResponse = 0x8000;
inline constexpr std::uint16_t kAuthoritative = 0x0400;
inline constexpr std::uint16_t kCacheFlush = 0x8000;
inline constexpr std::uint16_t kClassIN = 1;
inline constexpr std::uint16_t kTypeA = 1;
inline constexpr std::uint16_t kTypePTR = 12;
inline constexpr std::uint16_t kTypeTXT = 16;
inline constexpr std::uint16_t kTypeSRV = 33;
inline constexpr std::uint16_t kTypeANY = 255;
inline constexpr std::uint16_t kPointer = 0xC000;  // a compressed name: the rest is at the offset in the low bits
inline constexpr qsizetype kLabelLimit = 63;

inline std::string_view chars(ByteView text) {
    return {reinterpret_cast<const char*>(text.data()), std::size_t(text.length())};
}

// The position after the (possibly compressed) name at `at`, or -1 when the
// name runs past the payload or uses a reserved label type.
qsizetype skipName(ByteView p, qsizetype at);

// The position of the first label's length byte of the name at `at`, its
// pointers followed; -1 when malformed.
qsizetype firstLabelOf(ByteView p, qsizetype at);

// The first label of the name at `at` (its bytes in the payload); nullopt
// when malformed or the root.
std::optional<ByteView> firstLabel(ByteView p, qsizetype at);

// Hands each label of the name at `at`, its pointers followed, to
// `label(ByteView)`, until the root label or `label` returns false. False when
// the name is malformed or `label` refused one.
template <typename Label>
bool walkName(ByteView p, qsizetype at, Label&& label) {
    for (int labels = 0; labels < 128; ++labels) {
        at = firstLabelOf(p, at);
        if (at < 0) return false;
        const qsizetype length = p[at];
        if (length == 0) return true;
        if (at + length >= p.length() || !label(ByteView(p.data() + at + 1, length))) return false;
        at += 1 + length;
    }
    return false;
}

// The name at `at`, its labels as they are joined by dots; false when
// malformed or longer than a name may be.
bool readName(ByteView p, qsizetype at, std::string& name);

// The name at `at` in the form names are compared in: ASCII letters in lower
// case (names match case-insensitively), a dot or backslash inside a label
// escaped with a backslash (so one label "a.b" is not the labels "a", "b").
bool readCanonicalName(ByteView p, qsizetype at, std::string& name);

// `name` (dotted, no escapes) in the canonical form.
std::string canonical(std::string_view dotted);

// One resource record of a message.
struct Record {
    std::string owner;  // canonical
    std::uint16_t type = 0;
    std::uint16_t recordClass = 0;
    std::uint32_t ttl = 0;
    qsizetype data = 0;  // where its data starts in the payload
    qsizetype dataLength = 0;
};

// Every record after the questions (answers, authority and additional
// records), in order. Nullopt when the message is not whole: a header, count,
// name or data length that does not fit in the payload.
std::optional<std::vector<Record>> readRecords(ByteView p);

// The data of a record, each read inside the record's data only; nullopt
// when the record is of another type or its data is malformed.
struct ServiceLocation {
    std::uint16_t port = 0;
    std::string target;  // canonical host name
};
std::optional<ServiceLocation> readSrv(ByteView p, const Record& record);
std::optional<std::string> readPtr(ByteView p, const Record& record);  // canonical
std::optional<std::uint32_t> readA(ByteView p, const Record& record);  // host order
// The value of `key` (compared case-insensitively) in a TXT record's
// key=value strings; nullopt when absent, malformed or of another type.
std::optional<ByteView> txtValue(ByteView p, const Record& record, std::string_view key);

// ---- Service instances (DNS-SD) ----

// A PTR owner that announces instances, and the type an instance's own name
// must end in (the owner itself, or for a subtype the service type).
struct Browse {
    std::string_view owner;  // canonical, e.g. "_ravenna._sub._rtsp._tcp.local"
    std::string_view instanceType;  // canonical, e.g. "_rtsp._tcp.local"
};

// An instance that a PTR record of a message names, with what the message
// says of it. A name is given once, by the first PTR that names it; the first
// 64 instances of a message are given.
struct ServiceInstance {
    std::string name;  // canonical full name: one label, then the type
    ByteView label;    // that label as sent (the instance's name)
    std::size_t browse = 0;  // which of the browses named it
    bool goodbye = false;    // that PTR's TTL is 0
    std::optional<ServiceLocation> location;  // its SRV record
    std::optional<std::uint32_t> address;     // the A record of the SRV's target
    std::optional<Record> text;               // its TXT record
};
std::vector<ServiceInstance> serviceInstances(ByteView p, const std::vector<Record>& records,
                                              const std::vector<Browse>& browses);

// The instances that the response `p` announces (or withdraws) through
// `browses`; nullopt when `p` is shorter than a header or a response that is
// not whole (see readRecords), an empty list for a query or a message of
// other services.
std::optional<std::vector<ServiceInstance>> announcedInstances(ByteView p, const std::vector<Browse>& browses);

// How an instance reads as Extra Info; `ip` is its row's.
using InstanceText = QString (*)(ByteView p, const QString& ip, const ServiceInstance& instance);

// Appends the row change of each instance the response `p` announces through
// `browses`: keyed by its full name among the rows of its protocol; IP = the
// address of its host when the message gives it, else the sender's; Host name
// = its name; MAC empty; Extra Info by `extraInfo`. A goodbye removes the row.
// A message that is not whole changes nothing and is said malformed.
void appendInstanceChanges(const Datagram& datagram, const DecodeFacts& facts, const std::vector<Browse>& browses,
                           InstanceText extraInfo, RowChanges& changes);

// A TXT value as shown text (UTF-8); empty when absent.
QString txtText(ByteView p, const ServiceInstance& instance, std::string_view key);

// The first question of the query `p` that asks for a PTR (or ANY) record of
// one of `names` (canonical): its index in `names`; nullopt for none, for a
// response or for a malformed query.
std::optional<std::size_t> askedName(ByteView p, const std::vector<std::string_view>& names);

// The record of a protocol of DNS-SD services: its probe goes to the mDNS
// group from port 5353, every record of its answers is read by `decoder`, and
// its rows open where `rowAddress` says.
ProtocolRecord serviceProtocol(const char16_t* label, QByteArray (*probe)(), ChangesDecoder decoder,
                               RowAddress (*rowAddress)(const DeviceRow&), const char* help, const char* commandName,
                               const DeviceRecord& device);

// A simulated device's `hears`: the query `payload` asks for one of the names
// the record's own probe asks for.
bool hearsOwnQuery(const ProtocolRecord& record, const QByteArray& payload, QByteArray& question);

// A simulated responder of the protocol named `name` on the simulator's
// command line, answering the protocol's query with `reply`.
constexpr DeviceRecord serviceDevice(const char* name, const char* nameTemplate,
                                     QByteArray (*reply)(const DeviceFacts&, const QByteArray&)) {
    return {
        .names = {name},
        .nameTemplate = nameTemplate,
        .hears = hearsOwnQuery,
        .reply = reply,
        .answersOneShotQueries = true,
        .multicastHops = 255,
    };
}

// ---- Writing ----

// A query from port 5353: one PTR question (class IN) for each name.
QByteArray encodeQuery(const std::vector<std::string_view>& dottedNames);
// `dotted` in wire form, each label cut to 63 bytes, ending in the root label.
QByteArray encodeName(std::string_view dotted);
// `label` as the first label, then the labels of `dotted`.
QByteArray encodeName(const QByteArray& label, std::string_view dotted);
// A record of `owner` (wire form) with `data`; class IN, with the cache-flush
// bit when `unique`.
void putRecord(QByteArray& out, const QByteArray& owner, std::uint16_t type, bool unique, std::uint32_t ttl,
               const QByteArray& data);

}  // namespace mdns
