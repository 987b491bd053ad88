/*
 * Turns device data into the byte strings of the simulated protocols and recognises the probes
 * that ask for them. Fixed-layout replies start as a zeroed array of the final header size and are
 * filled in by offset, while mDNS and SAP packets grow field by field with the big-endian helpers.
 * In the other direction readName() unpacks DNS names, and mdnsQuestions() compares them with the
 * names found in the scanner's own probes. The name a question yields is in wire form, so it can
 * go straight into mdnsPtrResponse() as the owner. Apart from that list of service names, built
 * once, no state is kept between calls.
 */
#include "tools/sim/SimReplies.h"

#include "protocols/Catalogue.h"

#include <QList>

#include <algorithm>

namespace sim {

namespace {

void putBigEndian16(QByteArray& out, std::uint16_t value) {
    out.append(static_cast<char>(value >> 8));
    out.append(static_cast<char>(value & 0xFF));
}

// Splits the value into halves, high half first: 4500 is 0x00001194 and goes out as 00 00 11 94.
void putBigEndian32(QByteArray& out, std::uint32_t value) {
    putBigEndian16(out, static_cast<std::uint16_t>(value >> 16));
    putBigEndian16(out, static_cast<std::uint16_t>(value & 0xFFFF));
}

// Writes `text` into the fixed field at `offset` of `out`, cut to `limit` bytes;
// the rest of the field stays zero.
void putField(QByteArray& out, int offset, const QByteArray& text, int limit) {
    // The field must already lie inside `out`, because the copy writes in place and does not grow
    // the array.
    const auto length = std::min<qsizetype>(text.size(), limit);
    std::copy_n(text.constData(), length, out.data() + offset);
}

}  // namespace

// The last two bytes hold the low 16 bits of `number`: protocol 6, device 300 (0x012C) gives
// 02-4c-56-06-01-2c. Numbers 65536 apart share an address.
QByteArray deviceMac(int protocol, int number) {
    QByteArray mac(6, '\0');
    mac[0] = 0x02;  // locally administered, unicast
    mac[1] = 0x4c;
    mac[2] = 0x56;
    mac[3] = static_cast<char>(protocol);
    mac[4] = static_cast<char>((number >> 8) & 0xFF);
    mac[5] = static_cast<char>(number & 0xFF);
    return mac;
}

QString macText(const QByteArray& mac) {
    return QString::fromLatin1(mac.toHex('-'));
}

// The Shifted layout has one extra zero byte at offset 24, which moves the firmware, the name
// length and the name along by one. Firmware 0x0203 is thus 03 02 at offsets 24 and 25 in the
// plain layout, and at 25 and 26 in the shifted one. The selector at offset 15 tells the reader
// which of the two applies.
QByteArray ipAudioModuleReply(const QByteArray& mac, std::uint16_t firmware, const QByteArray& name,
                              ModuleLayout layout) {
    const int shift = layout == ModuleLayout::Shifted ? 1 : 0;
    // The length travels in a single byte, so the name is cut to what that byte can count; the
    // same figure is used for the cut and for the length field.
    const auto nameLength = std::min<qsizetype>(name.size(), 255);
    QByteArray reply(27 + shift, '\0');
    reply[0] = static_cast<char>(0x81);  // echo of the probe's lead-in
    reply[1] = static_cast<char>(0x88);
    reply[2] = 0x53;
    reply[3] = static_cast<char>(0x81);
    reply[4] = 0x02;
    putField(reply, 5, mac, 6);
    reply[15] = static_cast<char>(shift ? 3 : 2);  // layout selector
    reply[24 + shift] = static_cast<char>(firmware & 0xFF);
    reply[25 + shift] = static_cast<char>(firmware >> 8);
    reply[26 + shift] = static_cast<char>(nameLength);
    // The name is appended after the fixed part, so it starts at offset 27, or 28 when shifted,
    // and has no terminator.
    reply.append(name.left(nameLength));
    return reply;
}

// The reply ends with `extra` itself; no CR LF follows it.
QByteArray tavelornReply(const QByteArray& name, const QByteArray& mac, const QByteArray& extra) {
    return name + "\r\n" + mac + "\r\n" + extra;
}

QByteArray artPollReply(const ArtNode& node) {
    // Offsets of the published ArtPollReply layout.
    enum : int {
        ID = 0, OpCode = 8, IPAddress = 10, Port = 14, VersInfoH = 16, VersInfoL = 17,
        OemHi = 20, Oem = 21, Status1 = 23, EstaManLo = 24, EstaManHi = 25,
        ShortName = 26, LongName = 44, NodeReport = 108, NumPortsLo = 173, PortTypes = 174,
        GoodOutputA = 182, SwOut = 190, Style = 200, Mac = 201, BindIp = 207, BindIndex = 211,
        Status2 = 212,
    };
    // Starting from zeros matters: bytes that are not set below go out as 0, and the text fields
    // get their terminators that way.
    QByteArray reply(kArtPollReplySize, '\0');
    // Seven characters in an eight-byte field: the zero left at offset 7 is part of the ID.
    putField(reply, ID, QByteArrayLiteral("Art-Net"), 7);
    reply[OpCode] = 0x00;  // OpPollReply 0x2100, low byte first
    reply[OpCode + 1] = 0x21;
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<char>((node.address >> (24 - 8 * i)) & 0xFF);
        reply[IPAddress + i] = byte;
        reply[BindIp + i] = byte;
    }
    const quint16 port = protocolPort(Protocol::ArtNet);  // low byte first
    reply[Port] = static_cast<char>(port & 0xFF);
    reply[Port + 1] = static_cast<char>(port >> 8);
    reply[VersInfoH] = static_cast<char>(node.firmware >> 8);
    reply[VersInfoL] = static_cast<char>(node.firmware & 0xFF);
    reply[OemHi] = static_cast<char>(node.oem >> 8);
    reply[Oem] = static_cast<char>(node.oem & 0xFF);
    reply[Status1] = static_cast<char>(0xD0);  // indicators normal, addresses set from the network
    reply[EstaManLo] = 0x7F;                    // ESTA prototype range
    reply[EstaManHi] = 0x7F;
    // The limits are one less than the field widths (18 bytes from 26 to 43, 64 from 44 to 107 and
    // from 108 to 171), so a text that is cut still ends in a zero.
    putField(reply, ShortName, node.shortName, 17);
    putField(reply, LongName, node.longName, 63);
    putField(reply, NodeReport, QByteArrayLiteral("#0001 [0000] Simulated node"), 63);
    reply[NumPortsLo] = 1;
    reply[PortTypes] = static_cast<char>(0x80);  // one DMX512 output
    reply[GoodOutputA] = static_cast<char>(0x80);
    reply[SwOut] = 0x00;
    reply[Style] = 0x00;  // StNode
    putField(reply, Mac, node.mac, 6);
    reply[BindIndex] = 1;
    reply[Status2] = 0x08;  // Art-Net 3 port addresses
    return reply;
}

// `info` follows the closing quote directly, so a separator has to be part of it.
QByteArray liveWireAdvertisement(const QByteArray& name, const QByteArray& info) {
    return QByteArrayLiteral("ADV DEV \"") + name + '"' + info;
}

QByteArray mdnsPtrResponse(const QByteArray& ownerName, const QByteArray& instance) {
    // 63 is the longest DNS label. A larger length byte would set one of the top two bits, which
    // mark a compression pointer.
    const QByteArray label = instance.left(63);
    QByteArray message;
    putBigEndian16(message, 0);       // ID
    putBigEndian16(message, 0x8400);  // response, authoritative
    putBigEndian16(message, 0);       // QDCOUNT
    putBigEndian16(message, 1);       // ANCOUNT
    putBigEndian16(message, 0);       // NSCOUNT
    putBigEndian16(message, 0);       // ARCOUNT
    // The owner name has to come straight after the 12 header bytes, as the pointer at the end of
    // the message refers to offset 12.
    message.append(ownerName);
    putBigEndian16(message, 12);      // PTR
    putBigEndian16(message, 1);       // IN; a shared record, so no cache-flush bit
    putBigEndian32(message, 4500);    // TTL
    // The data length covers the length byte, the label and the two pointer bytes: "Node 7" has 6
    // bytes and gives 9.
    putBigEndian16(message, static_cast<std::uint16_t>(1 + label.size() + 2));
    message.append(static_cast<char>(label.size()));
    message.append(label);
    message.append('\xC0');           // the rest of the name: a pointer to the owner name
    message.append('\x0C');
    return message;
}

QByteArray sdpSession(const QByteArray& sessionName, std::uint32_t origin, int number) {
    const QByteArray address = addressText(origin).toLatin1();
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

QByteArray sapPacket(std::uint32_t origin, std::uint16_t messageIdHash, const QByteArray& sdp,
                     bool deletion) {
    QByteArray packet;
    // An announcement starts with 0x20, a deletion with 0x24.
    packet.append(static_cast<char>(0x20 | (deletion ? 0x04 : 0x00)));  // V=1, IPv4, T
    packet.append('\0');                                               // no authentication data
    putBigEndian16(packet, messageIdHash);
    putBigEndian32(packet, origin);
    packet.append("application/sdp");
    // The payload type is a zero-terminated string, and the SDP text begins right after that zero.
    packet.append('\0');
    packet.append(sdp);
    return packet;
}

namespace {

// Reads a possibly compressed name at `at`; returns it in uncompressed wire form
// and moves `at` past it, or returns nothing for a malformed name.
std::optional<QByteArray> readName(const QByteArray& message, qsizetype& at) {
    QByteArray wire;
    qsizetype position = at;
    bool jumped = false;
    // Only pointers count towards the limit. Labels move forward and end at the message's end at
    // the latest, whereas pointers can form a circle, which the 16 hops break.
    for (int hops = 0; hops < 16;) {
        if (position >= message.size()) return std::nullopt;
        const auto length = static_cast<std::uint8_t>(message[position]);
        if (length == 0) {
            wire.append('\0');
            if (!jumped) at = position + 1;
            return wire;
        }
        if ((length & 0xC0) == 0xC0) {
            if (position + 1 >= message.size()) return std::nullopt;
            // Only the first pointer moves `at`: in the message the name ends with those two
            // bytes, wherever the pointer leads. C0 0C continues reading at offset 12, while the
            // caller goes on behind the 0C.
            if (!jumped) at = position + 2;
            jumped = true;
            position = ((length & 0x3F) << 8) | static_cast<std::uint8_t>(message[position + 1]);
            ++hops;
            continue;
        }
        // Also rejects the length bytes 0x40 to 0xBF, which are neither a plain label nor a
        // pointer.
        if (length > 63 || position + 1 + length > message.size()) return std::nullopt;
        wire.append(message.mid(position, 1 + length));
        position += 1 + length;
    }
    return std::nullopt;
}

// Dots inside a label are not escaped, so one label "a.b" and the two labels "a" and "b" give the
// same text. mdnsQuestions() relies on this for its comparison.
QByteArray dottedLower(const QByteArray& wire) {
    QByteArray dotted;
    for (qsizetype at = 0; at < wire.size() && wire[at] != '\0';) {
        const auto length = static_cast<std::uint8_t>(wire[at]);
        if (!dotted.isEmpty()) dotted.append('.');
        dotted.append(wire.mid(at + 1, length));
        at += 1 + length;
    }
    return dotted.toLower();
}

}  // namespace

QList<mDNSQuestion> mdnsQuestions(const QByteArray& message) {
    QList<mDNSQuestion> found;
    if (message.size() < 12) return found;
    const auto flags = (static_cast<std::uint8_t>(message[2]) << 8) | static_cast<std::uint8_t>(message[3]);
    if (flags & 0x8000) return found;  // a response, not a query
    const int count = (static_cast<std::uint8_t>(message[4]) << 8) | static_cast<std::uint8_t>(message[5]);
    // The names the scanner's queries ask for, read from its probes.
    static const QList<mDNSQuestion> services = [] {
        QList<mDNSQuestion> names;
        for (int protocol = 0; protocol < kProtocolCount; ++protocol) {
            if (protocolRecord(protocol).mdnsService.empty()) continue;
            const QByteArray probe = protocolRecord(protocol).probe();
            // The first question's name follows the 12-byte header, in the probes as in a received
            // query.
            qsizetype at = 12;
            if (const auto name = readName(probe, at)) names.append({protocol, dottedLower(*name)});
        }
        return names;
    }();
    qsizetype at = 12;
    for (int i = 0; i < count; ++i) {
        const auto name = readName(message, at);
        // A malformed name or a missing type and class ends the scan, since the start of the next
        // question is then unknown. Questions found before it are still returned.
        if (!name || at + 4 > message.size()) break;
        const int type = (static_cast<std::uint8_t>(message[at]) << 8) | static_cast<std::uint8_t>(message[at + 1]);
        // Steps over type and class together; the class is not looked at.
        at += 4;
        if (type != 12 && type != 255) continue;
        const QByteArray dotted = dottedLower(*name);
        // Returns the name as it was asked, not the lowercase form, so the answer can repeat the
        // asker's spelling.
        for (const auto& service : services)
            if (dotted == service.name) found.append({service.protocol, *name});
    }
    return found;
}

// The comparison differs by protocol: the whole payload has to match for the first two, the
// leading ten bytes and a minimum size for Art-Net, and the probe as a prefix for LiveWire, where
// more bytes may follow.
bool isProbe(int protocol, const QByteArray& payload) {
    switch (protocol) {
    case Protocol::IPAudioModule:
    case Protocol::Tavelorn:
        return payload == buildProbe(protocol).toQByteArray();
    case Protocol::ArtNet:
        // Any ArtPoll: the ID, then OpPoll 0x2000 low byte first (the first 10
        // bytes of the scanner's), whatever version and flags follow.
        return payload.size() >= 12 && payload.startsWith(protocolRecord(protocol).probe().first(10));
    case Protocol::LiveWire:
        return payload.startsWith(protocolRecord(protocol).probe());
    default:
        return false;
    }
}

QString addressText(std::uint32_t address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}

// Works in one pass and does not look at inserted text again, so "%%d" becomes "%d" and not a
// percent sign with the number.
QByteArray expandTemplate(const QString& pattern, int number, std::uint32_t address) {
    QString text;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == u'%' && i + 1 < pattern.size()) {
            const QChar next = pattern[i + 1];
            if (next == u'd') { text += QString::number(number); ++i; continue; }
            if (next == u'a') { text += addressText(address); ++i; continue; }
            if (next == u'%') { text += u'%'; ++i; continue; }
        }
        // Ordinary characters land here, and so do a lone % at the end and a % before another
        // letter, which both stay as they are.
        text += pattern[i];
    }
    return text.toUtf8();
}

}  // namespace sim
