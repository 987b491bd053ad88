// IP Audio Module: a 5-byte binary probe broadcast to UDP 30718; the reply, to
// the same port, is a fixed-position record. The byte at offset 15 selects the
// layout: with 3 every field from offset 24 on lies one byte later. The name
// is UTF-8 where its bytes are UTF-8, else in the 8-bit code page.

#include "core/TextCodec.h"
#include "protocols/Decoders.h"
#include "protocols/Encoders.h"

#include <algorithm>
#include <cstdio>

namespace {
constexpr qsizetype kMacOffset = 5;
constexpr qsizetype kMacLength = 6;
constexpr qsizetype kLayoutSelector = 15;
constexpr std::uint8_t kPlainLayout = 2;  // any byte but 3 reads as plain
constexpr std::uint8_t kShiftedLayout = 3;
constexpr qsizetype kFirmwareMinor = 24;  // printed after the dot
constexpr qsizetype kFirmwareMajor = 25;  // printed before the dot
constexpr qsizetype kNameLength = 26;
constexpr qsizetype kName = 27;
constexpr qsizetype kNameLimit = 255;

QByteArray deviceReply(const DeviceFacts& device, const QByteArray&) {
    return encodeIPAudioModuleReply(device.mac, device.firmware, device.name, device.layout);
}

const DeviceRecord kDevice{
    .names = {"ipam", "ip-audio-module"},
    .hears = isOwnProbe,
    .reply = deviceReply,
};
}  // namespace

const ProtocolRecord& ipAudioModuleProtocol() {
    static const ProtocolRecord record{
        .label = u"IP Audio Module",
        .port = 30718,
        .group = nullptr,
        .probePort = 30718,
        .probe = [] { return QByteArray("\x81\x88\x53\x81\x01", 5); },
        .usesInterfaceChoice = true,
        .endpointDecoder = decodeIPAudioModuleReply,
        .multicastDecoder = decodemDNSReply,
        .opening = RowOpening::WebPage,
        .mdnsService = {},
        .splitsSourceNames = false,
        .help = "broadcasts a 5-byte probe to UDP 30718; lists each audio module\n"
                "with its name, MAC address and firmware (Firm:01.0a)",
        .device = &kDevice,
    };
    return record;
}

RowChange decodeIPAudioModuleReply(const Datagram& datagram, const DecodeFacts&) {
    const ByteView p = datagram.payload();
    const qsizetype n = p.length();
    if (n < kLayoutSelector + 1) return {};
    const qsizetype s = p[kLayoutSelector] == kShiftedLayout ? 1 : 0;
    if (n < kName + s) return {};

    char mac[18];
    std::snprintf(mac, sizeof mac, "%02x-%02x-%02x-%02x-%02x-%02x", p[kMacOffset], p[kMacOffset + 1],
                  p[kMacOffset + 2], p[kMacOffset + 3], p[kMacOffset + 4], p[kMacOffset + 5]);

    std::uint8_t name[kNameLimit + 1];
    const qsizetype nameLength = p[kNameLength + s];
    qsizetype copied = 0;
    while (copied < nameLength && kName + s + copied < n) {
        name[copied] = p[kName + s + copied];
        ++copied;
    }
    name[copied] = 0;

    char firmware[11];
    std::snprintf(firmware, sizeof firmware, "Firm:%02x.%02x", p[kFirmwareMajor + s], p[kFirmwareMinor + s]);

    return {RowChange::Kind::Append,
            {datagram.PeerIP, utf8OrAnsiToText(name, copied), QString::fromLatin1(mac), QString::fromLatin1(firmware)}};
}

QByteArray encodeIPAudioModuleReply(const QByteArray& mac, std::uint16_t firmware, const QByteArray& name,
                                    ModuleLayout layout) {
    const qsizetype s = layout == ModuleLayout::Shifted ? 1 : 0;
    const qsizetype nameLength = std::min(name.size(), kNameLimit);
    // Bytes 0-4, not read: the probe's first four, then 0x02.
    QByteArray reply = ipAudioModuleProtocol().probe().first(4);
    reply.append(char(0x02));
    reply.resize(kName + s, '\0');
    std::copy_n(mac.constData(), std::min(mac.size(), kMacLength), reply.data() + kMacOffset);
    reply[kLayoutSelector] = char(s ? kShiftedLayout : kPlainLayout);
    reply[kFirmwareMinor + s] = char(firmware & 0xFF);
    reply[kFirmwareMajor + s] = char(firmware >> 8);
    reply[kNameLength + s] = char(nameLength);
    return reply + name.first(nameLength);
}
