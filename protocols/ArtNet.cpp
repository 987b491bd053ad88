// Art-Net: an ArtPoll broadcast to UDP 6454; the nodes' ArtPollReply, to the
// same port, gives the node's short name, firmware version and OEM code. Any
// other opcode, the scan's own ArtPoll among them, is ignored. Fields beyond
// the end of an accepted reply read as empty or 0.

#include "core/TextCodec.h"
#include "protocols/Decoders.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr qsizetype kOpCode = 8;  // low byte first
constexpr std::uint16_t kOpPollReply = 0x2100;
constexpr qsizetype kVersInfoH = 16;
constexpr qsizetype kVersInfoL = 17;
constexpr qsizetype kOemHi = 20;
constexpr qsizetype kOem = 21;
constexpr qsizetype kShortName = 26;
constexpr qsizetype kShortNameLimit = 17;

// 256 x the byte at `high` + the byte at `low`, or 0 when either lies past the payload.
unsigned pair(ByteView p, qsizetype high, qsizetype low) {
    return std::max(high, low) < p.length() ? 256u * p[high] + p[low] : 0u;
}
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
    };
    return record;
}

RowChange decodeArtPollReply(const Datagram& datagram, const DecodeFacts&) {
    const ByteView p = datagram.payload();
    const qsizetype n = p.length();
    const unsigned opcode = pair(p, kOpCode + 1, kOpCode);
    if (opcode != kOpPollReply) return {};

    const qsizetype nameLength = std::clamp(n - kShortName, qsizetype(0), kShortNameLimit);
    const QString shortName = widenToText(p.data() + std::min(n, kShortName), nameLength);

    char extraInfo[32];
    const int extraLength = std::snprintf(extraInfo, sizeof extraInfo, "Firm: %u, OEM: %u",
                                          pair(p, kVersInfoH, kVersInfoL), pair(p, kOemHi, kOem));

    return {RowChange::Kind::AddOrUpdate,
            {datagram.PeerIP, shortName, QString(), QString::fromLatin1(extraInfo, extraLength)}};
}
