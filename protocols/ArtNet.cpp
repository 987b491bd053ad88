// Art-Net: an ArtPoll broadcast to UDP 6454; the nodes' ArtPollReply, to the
// same port, gives the node's short name, firmware version and OEM code. Any
// other opcode, the scan's own ArtPoll among them, is ignored. Fields beyond
// the end of an accepted reply read as empty or 0. The short name is UTF-8
// where its bytes are UTF-8, else one character per byte.

#include "core/TextCodec.h"
#include "protocols/Decoders.h"
#include "protocols/Encoders.h"

#include <algorithm>
#include <cstdio>

namespace {
// The published ArtPollReply layout; numbers of two bytes are high byte
// first unless said.
constexpr qsizetype kId = 0;
constexpr qsizetype kOpCode = 8;  // low byte first
constexpr std::uint16_t kOpPollReply = 0x2100;
constexpr qsizetype kIPAddress = 10;
constexpr qsizetype kPort = 14;  // low byte first
constexpr qsizetype kVersInfoH = 16;
constexpr qsizetype kVersInfoL = 17;
constexpr qsizetype kOemHi = 20;
constexpr qsizetype kOem = 21;
constexpr qsizetype kStatus1 = 23;
constexpr qsizetype kEstaManLo = 24;
constexpr qsizetype kEstaManHi = 25;
constexpr qsizetype kShortName = 26;
constexpr qsizetype kShortNameLimit = 17;  // of 18 bytes, the last a zero
constexpr qsizetype kLongName = 44;
constexpr qsizetype kLongNameLimit = 63;
constexpr qsizetype kNodeReport = 108;
constexpr qsizetype kNodeReportLimit = 63;
constexpr qsizetype kNumPortsLo = 173;
constexpr qsizetype kPortTypes = 174;
constexpr qsizetype kGoodOutputA = 182;
constexpr qsizetype kSwOut = 190;
constexpr qsizetype kStyle = 200;
constexpr qsizetype kMac = 201;
constexpr qsizetype kMacLength = 6;
constexpr qsizetype kBindIp = 207;
constexpr qsizetype kBindIndex = 211;
constexpr qsizetype kStatus2 = 212;

// The probe's ID and OpPoll: every ArtPoll starts with them, whatever
// version and flags follow.
constexpr qsizetype kPollHead = 10;
constexpr qsizetype kPollLength = 12;

// 256 x the byte at `high` + the byte at `low`, or 0 when either lies past the payload.
unsigned pair(ByteView p, qsizetype high, qsizetype low) {
    return std::max(high, low) < p.length() ? 256u * p[high] + p[low] : 0u;
}

// Writes `text` into the field at `offset`, cut to `limit` bytes.
void putField(QByteArray& out, qsizetype offset, const QByteArray& text, qsizetype limit) {
    std::copy_n(text.constData(), std::min(text.size(), limit), out.data() + offset);
}

bool hearsPoll(const ProtocolRecord& record, const QByteArray& payload, QByteArray&) {
    return payload.size() >= kPollLength && payload.startsWith(record.probe().first(kPollHead));
}

QByteArray deviceReply(const DeviceFacts& device, const QByteArray&) {
    return encodeArtPollReply({device.address, device.firmware, device.oem, device.name, device.name, device.mac});
}

const DeviceRecord kDevice{
    .names = {"artnet"},
    .nameTemplate = "Sim Node %d",
    .hears = hearsPoll,
    .reply = deviceReply,
};
}  // namespace

const ProtocolRecord& artNetProtocol() {
    static const ProtocolRecord record{
        .label = u"Art-Net DMX",
        .port = 6454,
        .group = nullptr,
        .probePort = 6454,
        // ID "Art-Net\0", OpPoll 0x2000 low byte first, version 14 high byte
        // first, flags 0x02 (reply on change), DiagPriority 0x40.
        .probe = [] { return QByteArray("Art-Net\0\x00\x20\x00\x0e\x02\x40", 14); },
        .usesInterfaceChoice = false,
        .endpointDecoder = decodeArtPollReply,
        .multicastDecoder = decodemDNSReply,
        .opening = RowOpening::WebPage,
        .mdnsService = {},
        .splitsSourceNames = false,
        .help = "broadcasts an ArtPoll to UDP 6454; lists each node's short name,\n"
                "firmware and OEM code",
        .device = &kDevice,
    };
    return record;
}

RowChange decodeArtPollReply(const Datagram& datagram, const DecodeFacts&) {
    const ByteView p = datagram.payload();
    const qsizetype n = p.length();
    const unsigned opcode = pair(p, kOpCode + 1, kOpCode);
    if (opcode != kOpPollReply) return {};

    const qsizetype nameLength = std::clamp(n - kShortName, qsizetype(0), kShortNameLimit);
    const QString shortName = utf8OrWidenToText(p.data() + std::min(n, kShortName), nameLength);

    char extraInfo[32];
    const int extraLength = std::snprintf(extraInfo, sizeof extraInfo, "Firm: %u, OEM: %u",
                                          pair(p, kVersInfoH, kVersInfoL), pair(p, kOemHi, kOem));

    return {RowChange::Kind::AddOrUpdate,
            {datagram.PeerIP, shortName, QString(), QString::fromLatin1(extraInfo, extraLength)}};
}

QByteArray encodeArtPollReply(const ArtNode& node) {
    QByteArray reply(kArtPollReplySize, '\0');
    putField(reply, kId, QByteArrayLiteral("Art-Net"), kOpCode);
    reply[kOpCode] = char(kOpPollReply & 0xFF);
    reply[kOpCode + 1] = char(kOpPollReply >> 8);
    for (int i = 0; i < 4; ++i) {
        const auto byte = char((node.address >> (24 - 8 * i)) & 0xFF);
        reply[kIPAddress + i] = byte;
        reply[kBindIp + i] = byte;
    }
    const std::uint16_t port = artNetProtocol().port;
    reply[kPort] = char(port & 0xFF);
    reply[kPort + 1] = char(port >> 8);
    reply[kVersInfoH] = char(node.firmware >> 8);
    reply[kVersInfoL] = char(node.firmware & 0xFF);
    reply[kOemHi] = char(node.oem >> 8);
    reply[kOem] = char(node.oem & 0xFF);
    reply[kStatus1] = char(0xD0);  // indicators normal, addresses set from the network
    reply[kEstaManLo] = 0x7F;      // ESTA prototype range
    reply[kEstaManHi] = 0x7F;
    putField(reply, kShortName, node.shortName, kShortNameLimit);
    putField(reply, kLongName, node.longName, kLongNameLimit);
    putField(reply, kNodeReport, QByteArrayLiteral("#0001 [0000] Simulated node"), kNodeReportLimit);
    reply[kNumPortsLo] = 1;
    reply[kPortTypes] = char(0x80);  // one DMX512 output
    reply[kGoodOutputA] = char(0x80);
    reply[kSwOut] = 0x00;
    reply[kStyle] = 0x00;  // StNode
    putField(reply, kMac, node.mac, kMacLength);
    reply[kBindIndex] = 1;
    reply[kStatus2] = 0x08;  // Art-Net 3 port addresses
    return reply;
}
