// Tavelorn: the text probe "Lumivesta" and a line feed, broadcast to UDP
// 30303. The reply, to the same port, is 8-bit text of three fields, the
// host-name line, the MAC-address line and a free remainder. Only CR ends a
// line (a LF is an ordinary character in it); after each line up to two bytes
// that are CR or LF are passed over. The fields are shown as they stand: as
// UTF-8 where a field's bytes are UTF-8, else in the 8-bit code page.

#include "core/TextCodec.h"
#include "protocols/Decoders.h"
#include "protocols/Encoders.h"

#include <algorithm>

namespace {
constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kLF = 0x0A;
constexpr qsizetype kLineLimit = 255;
constexpr qsizetype kRemainderLimit = 1023;
constexpr int kSeparatorBytes = 2;

constexpr char kLineEnd[] = {kCR, kLF};

// Consumes the line at `pos` up to, not including, the next CR; the shown
// part of it is a run of payload bytes, converted where it lies.
ByteView takeLine(ByteView p, qsizetype& pos) {
    const qsizetype start = pos;
    while (pos < p.length() && p[pos] != kCR) ++pos;
    return {p.data() + start, std::min(pos - start, kLineLimit)};
}

void passSeparator(ByteView p, qsizetype& pos) {
    for (int i = 0; i < kSeparatorBytes && pos < p.length() && (p[pos] == kCR || p[pos] == kLF); ++i) ++pos;
}

QString text(ByteView field) { return utf8OrAnsiToText(field.data(), field.length()); }

QByteArray deviceReply(const DeviceFacts& device, const QByteArray&) {
    return encodeTavelornReply(device.name, macAddressText(device.mac), device.extra);
}

const DeviceRecord kDevice{
    .names = {"tavelorn"},
    .hears = isOwnProbe,
    .reply = deviceReply,
};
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
        .device = &kDevice,
    };
    return record;
}

RowChange decodeTavelornReply(const Datagram& datagram, const DecodeFacts&) {
    const ByteView p = datagram.payload();
    qsizetype pos = 0;
    const ByteView hostName = takeLine(p, pos);
    passSeparator(p, pos);
    const ByteView macAddress = takeLine(p, pos);
    passSeparator(p, pos);
    const ByteView remainder{p.data() + pos, std::min(p.length() - pos, kRemainderLimit)};

    return {RowChange::Kind::AddOrUpdate, {datagram.PeerIP, text(hostName), text(macAddress), text(remainder)}};
}

QByteArray encodeTavelornReply(const QByteArray& hostName, const QByteArray& macAddress, const QByteArray& remainder) {
    const QByteArray lineEnd(kLineEnd, sizeof kLineEnd);
    return hostName + lineEnd + macAddress + lineEnd + remainder;
}
