// Reply to the IP Audio Module probe (UDP 30718): a fixed-position record.
// The byte at offset 15 selects the layout: with 3 every field from offset 24
// on lies one byte later.

#include "decoders/Decoders.h"
#include "scan/DeviceTable.h"
#include "scan/TextCodec.h"

#include <cstdio>

namespace {
constexpr qsizetype kMacOffset = 5;
constexpr qsizetype kLayoutSelector = 15;
constexpr std::uint8_t kShiftedLayout = 3;
constexpr qsizetype kFirmwareMinor = 24;  // printed after the dot
constexpr qsizetype kFirmwareMajor = 25;  // printed before the dot
constexpr qsizetype kNameLength = 26;
constexpr qsizetype kName = 27;
constexpr qsizetype kNameLimit = 255;
}  // namespace

void ParseIPAudioModuleReply(const Datagram& datagram, DeviceTable& table) {
    const ByteView p = datagram.payload();
    const qsizetype n = p.length();
    if (n < kLayoutSelector + 1) return;
    const qsizetype s = p[kLayoutSelector] == kShiftedLayout ? 1 : 0;
    if (n < kName + s) return;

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

    if (table.IsOwnAddress(datagram.PeerIP)) return;
    table.AddRow(datagram.PeerIP, ansiToText(name, copied), QString::fromLatin1(mac),
                 QString::fromLatin1(firmware));
}
