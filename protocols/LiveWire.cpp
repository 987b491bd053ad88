// LiveWire: "REQ DEV ALL" to 239.192.255.3 port 4000 from port 4001; the
// advertisements come on that group at port 4001. No header is tested: the
// first quoted text is the name, and up to 16 bytes after its closing quote are
// the info. Every datagram, even one without a quote, yields a row. Name and
// info are UTF-8 where their bytes are UTF-8, else one character per byte.

#include "core/TextCodec.h"
#include "protocols/Decoders.h"
#include "protocols/Encoders.h"

#include <algorithm>

namespace {
constexpr std::uint8_t kQuote = 0x22;
constexpr qsizetype kNameLimit = 255;
constexpr qsizetype kInfoLimit = 16;
constexpr char kAdvertisementLeadIn[] = "ADV DEV ";  // not read

// A request, whatever follows the scanner's words.
bool hearsRequest(const ProtocolRecord& record, const QByteArray& payload, QByteArray&) {
    return payload.startsWith(record.probe());
}

QByteArray deviceReply(const DeviceFacts& device, const QByteArray&) {
    return encodeLiveWireAdvertisement(device.name, device.extra);
}

const DeviceRecord kDevice{
    .names = {"livewire"},
    .extraTemplate = " 8ch v2.1",
    .hears = hearsRequest,
    .reply = deviceReply,
};
}  // namespace

const ProtocolRecord& liveWireProtocol() {
    static const ProtocolRecord record{
        .label = u"LiveWire Advertisement",
        .port = 4001,
        .group = "239.192.255.3",
        .probePort = 4000,  // the table's port minus one
        .probe = [] { return QByteArray("REQ DEV ALL"); },
        .usesInterfaceChoice = false,
        .endpointDecoder = decodeLiveWireReply,
        .multicastDecoder = decodeLiveWireReply,
        .opening = RowOpening::LiveWireStream,
        .mdnsService = {},
        .splitsSourceNames = false,
        .help = "sends \"REQ DEV ALL\" to 239.192.255.3 port 4000 and listens on\n"
                "port 4001; lists each device's quoted name and the bytes after it",
        .device = &kDevice,
    };
    return record;
}

RowChange decodeLiveWireReply(const Datagram& datagram, const DecodeFacts&) {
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

    return {RowChange::Kind::AddOrUpdate,
            {datagram.PeerIP, utf8OrWidenToText(p.data() + nameStart, nameLength), QString(),
             utf8OrWidenToText(p.data() + infoStart, infoLength)}};
}

QByteArray encodeLiveWireAdvertisement(const QByteArray& name, const QByteArray& info) {
    const char quote = char(kQuote);
    return kAdvertisementLeadIn + (quote + name) + quote + info;
}
