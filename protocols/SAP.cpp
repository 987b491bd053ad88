// SAP-AES67: no probe; SAP announcements with SDP text come on
// 239.255.255.255 port 9875. The whole payload is
// read as lines "k=value"; the SAP header and the payload type simply form the
// first line(s), which are ignored for want of "=" as their second byte. The
// session name becomes the host name; media, information, attributes and URI
// are composed into the Extra Info. A deletion (SAP version 1 with the message
// type bit set) removes the sender's row when it names the row's session, or
// names none.

#include "core/TextCodec.h"
#include "protocols/Decoders.h"

#include <algorithm>
#include <cstring>

namespace {
constexpr std::uint8_t kCR = 0x0D;
constexpr std::uint8_t kLF = 0x0A;
constexpr qsizetype kLineLimit = 1024;  // the rest of a longer line is passed over
constexpr qsizetype kKey = 0;
constexpr qsizetype kEquals = 1;
constexpr qsizetype kValue = 2;
constexpr qsizetype kNameLimit = 255;   // session name, media
constexpr qsizetype kTextLimit = 1023;  // information, URI, all attributes together
constexpr qsizetype kComposedLimit = 4095;

constexpr qsizetype kSapFlags = 0;           // version (3 bits), address type, reserved, message type, ...
constexpr std::uint8_t kSapVersionMask = 0xE0;
constexpr std::uint8_t kSapVersion1 = 0x20;
constexpr std::uint8_t kSapDeletion = 0x04;

bool isLineEnd(std::uint8_t b) { return b == kCR || b == kLF; }

bool isDeletion(const ByteView& p) {
    return p.length() > kSapFlags && (p[kSapFlags] & kSapVersionMask) == kSapVersion1 && (p[kSapFlags] & kSapDeletion);
}

// A value is a run of payload bytes, converted or copied where it lies.
struct Value {
    const std::uint8_t* data = nullptr;
    qsizetype length = 0;
};

// Appends as much of `bytes` as fits below `limit`.
void append(std::uint8_t* out, qsizetype& length, qsizetype limit, const void* bytes, qsizetype count) {
    const qsizetype taken = std::min(count, limit - length);
    if (taken <= 0) return;
    std::memcpy(out + length, bytes, std::size_t(taken));
    length += taken;
}

void appendPiece(std::uint8_t* out, qsizetype& length, const char* key, const std::uint8_t* text, qsizetype count) {
    if (count == 0) return;
    append(out, length, kComposedLimit, key, qsizetype(std::strlen(key)));
    append(out, length, kComposedLimit, text, count);
    append(out, length, kComposedLimit, " ", 1);
}
}  // namespace

const ProtocolRecord& sapProtocol() {
    static const ProtocolRecord record{
        .label = u"SAP-AES67",
        .port = 9875,
        .group = "239.255.255.255",
        .probePort = 9875,
        .probe = [] { return QByteArray(); },
        .usesInterfaceChoice = false,
        .endpointDecoder = decodeSAPAnnouncement,
        .multicastDecoder = decodeSAPAnnouncement,
        .opening = RowOpening::RtpStream,
        .mdnsService = {},
        .splitsSourceNames = false,
        .help = "sends nothing; listens for SAP announcements on 239.255.255.255\n"
                "port 9875 and lists each stream's session name and SDP media,\n"
                "attributes and info (announced every few seconds: listen long)",
    };
    return record;
}

RowChange decodeSAPAnnouncement(const Datagram& datagram, const DecodeFacts&) {
    const ByteView p = datagram.payload();
    const qsizetype n = p.length();

    Value session, information, uri, media;
    // Attribute values each followed by a space. Once the text is full, what no
    // longer fits of a value (or of its space) is cut off, so the text may end
    // in the middle of the value that filled it.
    std::uint8_t attributes[kTextLimit];
    qsizetype attributesLength = 0;

    qsizetype pos = 0;
    while (pos < n) {
        const qsizetype start = pos;
        while (pos < n && !isLineEnd(p[pos])) ++pos;
        const qsizetype lineLength = std::min(pos - start, kLineLimit);

        if (lineLength > kEquals && p[start + kEquals] == '=') {
            qsizetype valueLength = 0;
            while (kValue + valueLength < lineLength && p[start + kValue + valueLength] != 0) ++valueLength;
            const Value value{p.data() + start + kValue, valueLength};
            switch (p[start + kKey]) {
            case 's': session = {value.data, std::min(valueLength, kNameLimit)}; break;
            case 'i': information = {value.data, std::min(valueLength, kTextLimit)}; break;
            case 'u': uri = {value.data, std::min(valueLength, kTextLimit)}; break;
            case 'm': media = {value.data, std::min(valueLength, kNameLimit)}; break;
            case 'a':
                append(attributes, attributesLength, kTextLimit, value.data, valueLength);
                append(attributes, attributesLength, kTextLimit, " ", 1);
                break;
            default: break;
            }
        }

        // Past the terminator, and past a second one of a CRLF or LFCR pair.
        ++pos;
        if (pos < n && isLineEnd(p[pos])) ++pos;
    }

    std::uint8_t composed[kComposedLimit];
    qsizetype composedLength = 0;
    appendPiece(composed, composedLength, "m=", media.data, media.length);
    appendPiece(composed, composedLength, "info=", information.data, information.length);
    appendPiece(composed, composedLength, "a=", attributes, attributesLength);
    appendPiece(composed, composedLength, "url=", uri.data, uri.length);

    const QString sessionName = ansiToText(session.data, session.length);
    if (isDeletion(p)) return {RowChange::Kind::RemoveNamed, {datagram.PeerIP, sessionName, QString(), QString()}};
    return {RowChange::Kind::AddOrUpdate,
            {datagram.PeerIP, sessionName, QString(), ansiToText(composed, composedLength)}};
}
