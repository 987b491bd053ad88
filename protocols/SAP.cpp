// SAP-AES67: no probe; SAP announcements with SDP text come on
// 239.255.255.255 port 9875. The whole payload is
// read as lines "k=value"; the SAP header and the payload type simply form the
// first line(s), which are ignored for want of "=" as their second byte. The
// session name becomes the host name; media, information, attributes and URI
// are composed into the Extra Info. A deletion (SAP version 1 with the message
// type bit set) removes the sender's row when it names the row's session, or
// names none. The texts are UTF-8 unless a session-level "a=charset:" line
// (one before the first "m=" line) names another character set.

#include "core/TextCodec.h"
#include "protocols/Decoders.h"
#include "protocols/Encoders.h"

#include <QString>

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
constexpr std::uint8_t kSapVersion1 = 0x20;  // with address type 0: an IPv4 origin
constexpr std::uint8_t kSapDeletion = 0x04;
// Then the authentication length, the message ID hash (2 bytes), the origin
// (4 bytes), and the payload type ending in a zero before the SDP text.
constexpr char kPayloadType[] = "application/sdp";
constexpr char kCharsetAttribute[] = "charset:";

bool isLineEnd(std::uint8_t b) { return b == kCR || b == kLF; }

bool isDeletion(const ByteView& p) {
    return p.length() > kSapFlags && (p[kSapFlags] & kSapVersionMask) == kSapVersion1 && (p[kSapFlags] & kSapDeletion);
}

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

void putBigEndian(QByteArray& out, std::uint32_t value, int bytes) {
    for (int shift = 8 * (bytes - 1); shift >= 0; shift -= 8) out.append(char((value >> shift) & 0xFF));
}

QByteArray announcement(const DeviceFacts& device, bool deletion) {
    return encodeSAPPacket(device.address, std::uint16_t(device.number),
                           encodeSdpSession(device.name, device.address, device.number), deletion);
}

const DeviceRecord kDevice{
    .names = {"sap"},
    .nameTemplate = "Sim Stream %d",
    .reply = [](const DeviceFacts& device, const QByteArray&) { return announcement(device, false); },
    .withdrawal = [](const DeviceFacts& device) { return announcement(device, true); },
};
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
        .device = &kDevice,
    };
    return record;
}

RowChange decodeSAPAnnouncement(const Datagram& datagram, const DecodeFacts&) {
    const ByteView p = datagram.payload();
    const qsizetype n = p.length();

    // Values are runs of payload bytes, converted or copied where they lie.
    ByteView session, information, uri, media;
    // The session's character set, as its "a=charset:" names it; none: UTF-8.
    QByteArrayView charset;
    bool mediaSeen = false;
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
            const std::uint8_t* value = p.data() + start + kValue;
            switch (p[start + kKey]) {
            case 's': session = {value, std::min(valueLength, kNameLimit)}; break;
            case 'i': information = {value, std::min(valueLength, kTextLimit)}; break;
            case 'u': uri = {value, std::min(valueLength, kTextLimit)}; break;
            case 'm':
                media = {value, std::min(valueLength, kNameLimit)};
                mediaSeen = true;
                break;
            case 'a': {
                const QByteArrayView attribute(value, valueLength);
                if (!mediaSeen && attribute.startsWith(kCharsetAttribute))
                    charset = attribute.sliced(sizeof kCharsetAttribute - 1);
                append(attributes, attributesLength, kTextLimit, value, valueLength);
                append(attributes, attributesLength, kTextLimit, " ", 1);
                break;
            }
            default: break;
            }
        }

        // Past the terminator, and past a second one of a CRLF or LFCR pair.
        ++pos;
        if (pos < n && isLineEnd(p[pos])) ++pos;
    }

    std::uint8_t composed[kComposedLimit];
    qsizetype composedLength = 0;
    appendPiece(composed, composedLength, "m=", media.data(), media.length());
    appendPiece(composed, composedLength, "info=", information.data(), information.length());
    appendPiece(composed, composedLength, "a=", attributes, attributesLength);
    appendPiece(composed, composedLength, "url=", uri.data(), uri.length());

    const auto text = [&charset](const std::uint8_t* bytes, qsizetype length) {
        return charset.isEmpty() ? utf8ToText(bytes, length) : charsetToText(charset, bytes, length);
    };
    const QString sessionName = text(session.data(), session.length());
    if (isDeletion(p)) return {RowChange::Kind::RemoveNamed, {datagram.PeerIP, sessionName, QString(), QString()}};
    return {RowChange::Kind::AddOrUpdate, {datagram.PeerIP, sessionName, QString(), text(composed, composedLength)}};
}

QByteArray encodeSdpSession(const QByteArray& sessionName, std::uint32_t origin, int number) {
    const QByteArray address = ipv4AddressText(origin).toLatin1();
    const QByteArray group = QStringLiteral("239.69.%1.%2").arg((number >> 8) & 0xFF).arg(number & 0xFF).toLatin1();
    const QByteArray session = QByteArray::number(1000000 + number);
    return "v=0\r\n"
           "o=- " + session + " " + session + " IN IP4 " + address + "\r\n"
           "s=" + sessionName + "\r\n"
           "c=IN IP4 " + group + "/32\r\n"
           "t=0 0\r\n"
           "m=audio 5004 RTP/AVP 96\r\n"
           "a=rtpmap:96 L24/48000/2\r\n"
           "a=ptime:1\r\n";
}

QByteArray encodeSAPPacket(std::uint32_t origin, std::uint16_t messageIdHash, const QByteArray& sdp, bool deletion) {
    QByteArray packet;
    packet.append(char(kSapVersion1 | (deletion ? kSapDeletion : 0)));
    packet.append('\0');  // no authentication data
    putBigEndian(packet, messageIdHash, 2);
    putBigEndian(packet, origin, 4);
    packet.append(kPayloadType, sizeof kPayloadType);  // its zero included
    return packet + sdp;
}
