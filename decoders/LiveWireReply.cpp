// LiveWire advertisement (239.192.255.3:4001). No header is tested: the first
// quoted text is the name, and up to 16 bytes after its closing quote are the
// info. Every datagram, even one without a quote, yields a row.

#include "decoders/Decoders.h"
#include "decoders/RowStep.h"
#include "scan/TextCodec.h"

#include <algorithm>

namespace {
constexpr std::uint8_t kQuote = 0x22;
constexpr qsizetype kNameLimit = 255;
constexpr qsizetype kInfoLimit = 16;
}  // namespace

void ParseLiveWireReply(const Datagram& datagram, DeviceTable& table) {
    const ByteView p = datagram.payload();
    const qsizetype n = p.length();

    qsizetype quote = 0;
    while (quote < n && p[quote] != kQuote) ++quote;

    // A name longer than the limit shows its first 255 bytes; the rest of it is
    // passed over up to the closing quote, so the info is always what follows
    // that quote, whatever the name's length.
    const qsizetype nameStart = std::min(quote + 1, n);
    qsizetype nameEnd = nameStart;
    while (nameEnd < n && p[nameEnd] != kQuote) ++nameEnd;
    const qsizetype nameLength = std::min(nameEnd - nameStart, kNameLimit);

    const qsizetype infoStart = std::min(nameEnd + 1, n);
    const qsizetype infoLength = std::min(n - infoStart, kInfoLimit);

    listDevice(table, datagram.PeerIP, widenToText(p.data() + nameStart, nameLength), QString(),
               widenToText(p.data() + infoStart, infoLength));
}
