// mDNS answer to the PTR queries of NDI and Dante (224.0.0.251:5353). Only the
// header flags, the owner name of the first record and that record's type,
// class and first data label are read; compression is not followed, the
// section counts and every further record are ignored. A row is identified by
// (IP, Extra Info): an answer adds a row, a goodbye (a cache-flush PTR
// response) deletes one, a repeat changes nothing.

#include "decoders/Decoders.h"
#include "scan/DeviceTable.h"
#include "scan/ProtocolTable.h"
#include "scan/TextCodec.h"

#include <algorithm>
#include <string_view>

namespace {
constexpr qsizetype kFlags = 2;
constexpr qsizetype kOwnerName = 12;  // right after the header
// No byte is taken once the name holds this many; the step that starts at 510
// can still add a dot and a byte, hence the buffer of 512.
constexpr qsizetype kNameCut = 511;
constexpr qsizetype kNameBuffer = 512;

// Record fields, counted from the owner name's terminator Z.
constexpr qsizetype kType = 1;
constexpr qsizetype kClass = 3;
constexpr qsizetype kFirstLabelLength = 11;  // after TTL (4) and data length (2)
constexpr qsizetype kFirstLabel = 12;

constexpr std::uint16_t kResponse = 0x8000;
constexpr std::uint16_t kCacheFlush = 0x8000;
constexpr std::uint16_t kTypePTR = 12;

struct Text {
    const std::uint8_t* data = nullptr;
    qsizetype length = 0;

    std::string_view view() const { return {reinterpret_cast<const char*>(data), std::size_t(length)}; }
    bool contains(std::string_view what) const { return view().find(what) != std::string_view::npos; }
};

std::uint16_t word(ByteView p, qsizetype at) {
    return std::uint16_t(p[at] << 8 | p[at + 1]);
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

bool isWantedService(int protocolIndex, const Text& ownerName) {
    switch (protocolIndex) {
    case Protocol::NDI: return ownerName.contains("_ndi");
    case Protocol::DanteController:
    case Protocol::DanteDevice: return ownerName.contains("_dante");
    // Only reachable through a hand-over that was pending when a scan of
    // another protocol started: such a late answer belongs to no list.
    default: return false;
    }
}

// The first row of `ip` whose Extra Info is `extraInfo`, or -1. Rows are kept
// in IP order, so the rows of one address are adjacent and FindRowByIP gives
// the first of them: the same row as a walk from the top finds.
int findRow(const DeviceTable& table, const QString& ip, const QString& extraInfo) {
    const int rows = table.RowCount();
    for (int r = table.FindRowByIP(ip); r >= 0 && r < rows; ++r) {
        const DeviceRow& row = table.RowAt(r);
        if (row.ip != ip) break;
        if (row.extraInfo == extraInfo) return r;
    }
    return -1;
}
}  // namespace

void ParsemDNSReply(const Datagram& datagram, int protocolIndex, DeviceTable& table) {
    const ByteView p = datagram.payload();
    const qsizetype n = p.length();
    if (n <= kOwnerName) return;

    const std::uint16_t flags = word(p, kFlags);
    std::uint8_t nameBytes[kNameBuffer];
    Text ownerName{nameBytes, 0};
    const qsizetype z = readOwnerName(p, nameBytes, ownerName.length);

    if (!isWantedService(protocolIndex, ownerName)) return;
    // A message with no flag set is a query; only Dante's netaudio ones count.
    if (flags == 0 && !ownerName.contains("netaudio")) return;

    const std::uint16_t type = z + kType + 1 < n ? word(p, z + kType) : 0;
    const std::uint16_t recordClass = z + kClass + 1 < n ? word(p, z + kClass) : 0;
    Text instance{p.data(), 0};
    if (z + kFirstLabel < n) {
        const qsizetype labelLength = p[z + kFirstLabelLength];
        const qsizetype start = z + kFirstLabel;
        qsizetype pos = start;
        while (pos < n && p[pos] != 0 && pos - start < labelLength) ++pos;
        instance = {p.data() + start, pos - start};
    }
    const bool removal = (flags & kResponse) && type == kTypePTR && (recordClass & kCacheFlush);

    // NDI names its sources "MACHINE (Source)": the source is the host name and
    // the machine part, space included, stands in for the owner name.
    if (protocolIndex == Protocol::NDI) {
        const std::string_view label = instance.view();
        const std::size_t open = label.find('(');
        if (open != std::string_view::npos) {
            const std::string_view source = label.substr(open + 1);
            const std::size_t close = source.find(')');
            ownerName = {instance.data, qsizetype(open)};
            instance = {instance.data + open + 1, qsizetype(close == std::string_view::npos ? source.size() : close)};
        }
    }

    const QString extraInfo = utf8ToText(ownerName.data, ownerName.length);
    const int row = findRow(table, datagram.PeerIP, extraInfo);
    if (row >= 0) {
        if (removal)
            table.DeleteRow(row);
        else
            table.confirmRow(row);
        return;
    }
    if (!removal) table.AddRow(datagram.PeerIP, utf8ToText(instance.data, instance.length), QString(), extraInfo);
}
