// Tavelorn: the text probe "Lumivesta" and a line feed, broadcast to UDP
// 30303. The reply, to the same port, is 8-bit text of three fields, the
// host-name line, the MAC-address line and a free remainder. Only CR ends a
// line (a LF is an ordinary character in it); after each line up to two bytes
// that are CR or LF are passed over. The fields are shown as they stand.

#include "core/TextCodec.h"
#include "protocols/Decoders.h"

#include <algorithm>

namespace {
constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kLF = 0x0A;
constexpr qsizetype kLineLimit = 255;
constexpr qsizetype kRemainderLimit = 1023;
constexpr int kSeparatorBytes = 2;

// The shown part of a field is a run of payload bytes, converted where it lies.
struct Field {
    qsizetype start = 0;
    qsizetype length = 0;
};

// Consumes the line at `pos` up to, not including, the next CR.
Field takeLine(ByteView p, qsizetype& pos) {
    const qsizetype start = pos;
    while (pos < p.length() && p[pos] != kCR) ++pos;
    return {start, std::min(pos - start, kLineLimit)};
}

void passSeparator(ByteView p, qsizetype& pos) {
    for (int i = 0; i < kSeparatorBytes && pos < p.length() && (p[pos] == kCR || p[pos] == kLF); ++i) ++pos;
}

QString text(ByteView p, Field field) {
    return ansiToText(p.data() + field.start, field.length);
}
}  // namespace

const ProtocolRecord& tavelornProtocol() {
    static const ProtocolRecord record{
        .label = u"Tavelorn",
        .port = 30303,
        .group = nullptr,
        .probePort = 30303,
        .probe = [] { return QByteArray("Lumivesta\n"); },
        .usesInterfaceChoice = true,
        .endpointDecoder = decodeTavelornReply,
        .multicastDecoder = decodemDNSReply,
        .opening = RowOpening::WebPage,
        .mdnsService = {},
        .splitsSourceNames = false,
        .help = "broadcasts \"Lumivesta\" to UDP 30303; lists the three text lines\n"
                "each device answers: host name, MAC address, free text",
    };
    return record;
}

RowChange decodeTavelornReply(const Datagram& datagram, const DecodeFacts&) {
    const ByteView p = datagram.payload();
    qsizetype pos = 0;
    const Field hostName = takeLine(p, pos);
    passSeparator(p, pos);
    const Field macAddress = takeLine(p, pos);
    passSeparator(p, pos);
    const Field remainder{pos, std::min(p.length() - pos, kRemainderLimit)};

    return {RowChange::Kind::AddOrUpdate,
            {datagram.PeerIP, text(p, hostName), text(p, macAddress), text(p, remainder)}};
}
