/*
 * Builds sample network datagrams byte by byte and hands each out through its own function without
 * parameters. The first call fills a function-local static, and later calls return a const
 * reference to the same bytes, so the functions keep no other state and can be called in any
 * order. Binary parts go through hexBytes, text parts are QByteArray literals, and padded() fills
 * the fixed-width text fields. Lengths, record counts and name pointers inside the bytes are typed
 * by hand: whoever changes a name or inserts a field must also correct those numbers and the
 * offsets in the remarks.
 */
#pragma once
// Typical datagrams of every reply format, shared by the unit tests, the
// benchmarks and the fuzz seeds. Binary parts are hex with a comment per field;
// text parts are written as text.

#include "tests/support/Bytes.h"

#include <QByteArray>

namespace fixtures {

// `text` followed by zero bytes up to `width` bytes (a fixed-width text field).
inline QByteArray padded(const char* text, int width) {
    // Copies up to the terminating zero, so the field starts out as long as the text itself: 10
    // bytes for "OLA Server".
    QByteArray field(text);
    // The fill character matters, as resize() without one leaves the added bytes uninitialised.
    // With width 18, "OLA Server" gets 8 zero bytes. A text longer than the width is cut to it,
    // and one that fits exactly has no zero byte at its end.
    field.resize(width, '\0');
    return field;
}

// IP Audio Module reply, plain layout: "MIX-8 Rack" with firmware 2.07.
inline const QByteArray& ipAudioModuleReply() {
    // The // remarks sit between string literals, so the compiler drops them and joins the
    // literals without a space: the first two rows meet as "0202", which has to be read as two
    // bytes. The firmware stands in reverse order, 07 at 24 and 02 at 25, and gives "2.07" only
    // when the second number is written with two digits. The name has no terminator; the length at
    // 26 alone bounds it, so a longer name needs a new length there. The whole reply is 37 bytes.
    static const QByteArray bytes = hexBytes(
        "81 88 53 81 02"             // 0-4 not read: the probe's lead-in, then 2
        "02 0e 3a 0b c4 ff"          // 5-10 MAC
        "00 00 00 00"                // 11-14 not read
        "02"                         // 15 layout selector: plain
        "00 00 00 00 00 00 00 00"    // 16-23 not read
        "07"                         // 24 firmware, after the dot
        "02"                         // 25 firmware, before the dot
        "0a"                         // 26 name length 10
        "4d 49 58 2d 38 20 52 61 63 6b");  // 27.. "MIX-8 Rack"
    // The reference stays valid until the program ends. A test that wants a damaged or shortened
    // variant has to take a copy first, since the bytes are const and shared by all callers.
    return bytes;
}

// Tavelorn reply: host-name line, MAC-address line, remainder.
inline const QByteArray& tavelornReply() {
    // Nothing here carries a length: the fields are found by the two CR LF pairs, at offsets 10
    // and 29 of 51 bytes. The MAC address is therefore text from 12 to 28, with dashes, and not
    // six raw bytes. The remainder ends with the datagram and has no CR LF of its own, so a reader
    // that takes only terminated lines would miss it.
    static const QByteArray bytes = QByteArray("AMP-ROOM-2")  // host name
                                    + hexBytes("0d 0a")       // CR LF
                                    + QByteArray("02-04-a3-1b-2c-3d")  // MAC address
                                    + hexBytes("0d 0a")       // CR LF
                                    + QByteArray("TVL-220 v3.1.4, 8 ch");  // remainder
    return bytes;
}

// An mDNS response as avahi sends it for an NDI source: the PTR answer for
// "_ndi._tcp.local" naming "STUDIO-PC (Camera 1)", then the SRV and A records
// of the source among the additional records (compressed names).
inline const QByteArray& ndiAnswer() {
    // The # remarks are part of the raw string and reach hexBytes, which has to skip them to the
    // end of the line. The delimiter "hex" is needed too: the remark with (Camera 1) has a closing
    // bracket followed by a quote, which would end a plain raw string early. Names are compressed
    // by pointers, two bytes whose top two bits are set and whose other 14 bits are an offset from
    // the start of the message: c0 27 is 0x27 = 39, the instance label. A byte inserted before 39
    // would make that pointer miss.
    static const QByteArray bytes = hexBytes(R"hex(
        00 00                    # 0 message ID
        84 00                    # 2 flags: response, authoritative
        00 00 00 01 00 00 00 02  # 4 questions 0, answers 1, authority 0, additional 2
        04 5f 6e 64 69           # 12 "_ndi"
        04 5f 74 63 70           # 17 "_tcp"
        05 6c 6f 63 61 6c        # 22 "local"
        00                       # 28 end of the owner name
        00 0c                    # 29 type PTR
        00 01                    # 31 class IN, shared (no cache-flush)
        00 00 11 94              # 33 TTL 4500
        00 17                    # 37 data length 23
        14 53 54 55 44 49 4f 2d 50 43 20 28 43 61 6d 65 72 61 20 31 29
                                 # 39 label "STUDIO-PC (Camera 1)"
        c0 0c                    # 60 pointer to "_ndi._tcp.local"
        c0 27                    # 62 SRV owner: pointer to the instance
        00 21 80 01 00 00 00 78  # 64 type SRV, class IN cache-flush, TTL 120
        00 17                    # 72 data length 23
        00 00 00 00 17 49        # 74 priority 0, weight 0, port 5961
        09 53 54 55 44 49 4f 2d 50 43 05 6c 6f 63 61 6c 00
                                 # 80 target "STUDIO-PC.local"
        c0 50                    # 97 A owner: pointer to the target
        00 01 80 01 00 00 00 78  # 99 type A, class IN cache-flush, TTL 120
        00 04 c0 a8 01 14        # 107 data length 4, 192.168.1.20
    )hex");
    // The message is 113 bytes. The PTR data length of 23 is 1 length byte, 20 characters and a
    // 2-byte pointer; the SRV one is also 23, from 6 bytes of numbers and a 17-byte target.
    return bytes;
}

// What avahi-daemon sends when the NDI source "STUDIO-PC (Camera 1)" is
// withdrawn (its service file removed): every record with TTL 0 but the
// host's addresses, the service-type enumeration's PTR first.
inline const QByteArray& avahiWithdrawal() {
    // Withdrawal shows in the TTL of each record, not in the message as a whole: four of the six
    // answers have TTL 0, while the AAAA and A records keep 120 because the host stays. The
    // instance name equals the one in ndiAnswer(), but the host is spelled "studio-pc" here and
    // "STUDIO-PC" there, so the two match only without regard to case, as DNS names compare. The
    // target at 117 is what c0 75 points to. The empty TXT record still has one data byte, a
    // string of length 0.
    static const QByteArray bytes = hexBytes(R"hex(
        00 00 84 00 00 00 00 06 00 00 00 00  # header: response, six answers
        09 5f 73 65 72 76 69 63 65 73 07 5f 64 6e 73 2d 73 64 04 5f 75 64 70 05 6c 6f 63 61 6c 00
                                 # 12 "_services._dns-sd._udp.local"
        00 0c 00 01 00 00 00 00 00 0c  # 42 PTR, IN, TTL 0, data length 12
        04 5f 6e 64 69 04 5f 74 63 70 c0 23
                                 # 52 "_ndi._tcp" + pointer to "local"
        c0 34                    # 64 "_ndi._tcp.local"
        00 0c 00 01 00 00 00 00 00 17  # 66 PTR, IN, TTL 0, data length 23
        14 53 54 55 44 49 4f 2d 50 43 20 28 43 61 6d 65 72 61 20 31 29 c0 34
                                 # 76 "STUDIO-PC (Camera 1)" + pointer to the type
        c0 4c 00 21 80 01 00 00 00 00 00 12 00 00 00 00 17 49 09 73 74 75 64 69 6f 2d 70 63 c0 23
                                 # 99 SRV, cache flush, TTL 0: port 5961, "studio-pc.local"
        c0 75 00 1c 80 01 00 00 00 78 00 10 fe 80 00 00 00 00 00 00 10 80 27 ff fe af 2f d4
                                 # 129 AAAA, TTL 120
        c0 75 00 01 80 01 00 00 00 78 00 04 0a 42 01 14
                                 # 157 A, TTL 120, 10.66.1.20
        c0 4c 00 10 80 01 00 00 00 00 00 01 00
                                 # 173 TXT, cache flush, TTL 0, empty
    )hex");
    return bytes;
}

// A Dante device's answer to the "default._dante-ddm-d._udp.local" query.
inline const QByteArray& danteAnswer() {
    // The first label is 0x14 = 20 bytes long and contains a dot, so "default._dante-ddm-d" is one
    // label on the wire and not two. Joined with dots it reads the same as two labels would, but a
    // name written back from that text by splitting at dots would have different bytes. The device
    // name is the first label of the PTR data; the pointer after it leads back to 12 and completes
    // the name.
    static const QByteArray bytes = hexBytes(R"hex(
        00 00 84 00 00 00 00 01 00 00 00 00  # header: response, one answer
        14 64 65 66 61 75 6c 74 2e 5f 64 61 6e 74 65 2d 64 64 6d 2d 64
                                 # 12 one label "default._dante-ddm-d"
        04 5f 75 64 70           # 33 "_udp"
        05 6c 6f 63 61 6c 00     # 38 "local", end of name
        00 0c 00 01 00 00 00 78  # 45 type PTR, class IN, TTL 120
        00 0e                    # 53 data length 14
        0b 53 74 61 67 65 62 6f 78 2d 31 36  # 55 label "Stagebox-16"
        c0 0c                    # 67 pointer to the owner name
    )hex");
    // 69 bytes, with no SRV, TXT or address record: the message itself gives a name but neither
    // port nor IP address.
    return bytes;
}

// A SAP announcement as ffmpeg's sap muxer sends it: the 8-byte SAP header,
// the payload type and the SDP text with CRLF line ends.
inline const QByteArray& sapAnnouncement() {
    // The zero byte after "application/sdp" is added by hexBytes because QByteArray(const char*)
    // stops at the first zero and would drop one written in the literal. With authentication
    // length 0 the payload type starts right at 8, takes 15 characters and the zero, and the SDP
    // begins at 24. The values agree with each other: the source in the header is the address in
    // the o= line, payload type 96 links m= to a=rtpmap, and 24 bits x 48000 x 2 channels give the
    // 2304 kbit/s of b=AS.
    static const QByteArray bytes =
        hexBytes(R"hex(
            20                   # V=1, IPv4 source, announcement, not encrypted or compressed
            00                   # authentication length 0
            8f 3a                # message ID hash
            c0 a8 01 0a          # originating source 192.168.1.10
        )hex")
        + QByteArray("application/sdp") + hexBytes("00")
        + QByteArray("v=0\r\n"
                     "o=- 0 0 IN IP4 192.168.1.10\r\n"
                     "s=Stage Left\r\n"
                     "c=IN IP4 239.69.1.10/255\r\n"
                     "t=0 0\r\n"
                     "a=tool:libavformat 59.27.100\r\n"
                     "m=audio 5004 RTP/AVP 96\r\n"
                     "b=AS:2304\r\n"
                     "a=rtpmap:96 L24/48000/2\r\n");
    return bytes;
}

// An ArtPollReply of 239 bytes as OLA sends it: protocol version 0, OEM 0x0431.
inline const QByteArray& artPollReply() {
    // Fields are found by fixed offsets, so each part must keep its width: 26 bytes of header,
    // then 18 + 64 + 64 of text, bring NumPorts to 172, and 41 more bytes plus 26 of filler make
    // 239. The byte order is mixed: port 36 19 is 0x1936 = 6454, low byte first, while NumPorts 00
    // 04 has its high byte first. NodeReport begins with a # that is data, which is why it goes
    // through padded() and not through hexBytes, where # opens a remark.
    static const QByteArray bytes =
        hexBytes(R"hex(
            41 72 74 2d 4e 65 74 00  # 0 ID "Art-Net"
            00 21                    # 8 OpCode OpPollReply, low byte first
            c0 a8 01 32              # 10 IP address 192.168.1.50
            36 19                    # 14 port 6454, low byte first
            00 00                    # 16 VersInfoH, VersInfoL
            00 00                    # 18 NetSwitch, SubSwitch
            04 31                    # 20 OemHi, Oem
            00                       # 22 Ubea version
            d2                       # 23 Status1
            70 7a                    # 24 ESTA manufacturer, low byte first
        )hex")
        + padded("OLA Server", 18)             // 26 ShortName
        + padded("OLA - stage-pi", 64)         // 44 LongName
        + padded("#0001 [0001] OLA", 64)       // 108 NodeReport
        + hexBytes(R"hex(
            00 04                    # 172 NumPorts
            c0 c0 c0 c0              # 174 PortTypes: DMX512 in and out
            08 08 08 08              # 178 GoodInput
            80 80 80 80              # 182 GoodOutput
            00 01 02 03              # 186 SwIn
            00 01 02 03              # 190 SwOut
            00 00 00                 # 194 AcnPriority, SwMacro, SwRemote
            00 00 00                 # 197 spare
            00                       # 200 Style: StNode
            b8 27 eb 4a 19 02        # 201 MAC
            c0 a8 01 32              # 207 BindIp
            01                       # 211 BindIndex
            08                       # 212 Status2
        )hex")
        + QByteArray(26, '\0');                // 213 filler
    return bytes;
}

// A LiveWire advertisement: header bytes, the quoted device name, then the
// stream address text and binary attributes.
inline const QByteArray& liveWireAdvertisement() {
    // The name has no length byte; the quotes at 8 and 23 are its only bounds, with 14 characters
    // between them. The address follows as text with a leading space, from 24 to 36, and has no
    // closing quote: the zero byte at 37 ends it.
    static const QByteArray bytes = hexBytes(R"hex(
        03 00 02 07 00 00 00 2a  # header (not read)
        22                       # opening quote
        53 74 75 64 69 6f 20 41 20 4d 69 63 20 31  # name "Studio A Mic 1"
        22                       # closing quote
        20 32 33 39 2e 31 39 32 2e 31 2e 31 30     # " 239.192.1.10"
        00 01 bb 80              # zero, then the sample rate 48000
        00 02 00 18              # channels 2, bits 24
    )hex");
    return bytes;
}

// avahi-daemon 0.8 (host lab-rack, 10.91.1.20) publishing an NMOS registry
// ("Lab Registry" as _nmos-register._tcp and _nmos-registration._tcp, TXT
// api_ver, api_proto, pri) and a RAVENNA session ("Stage Box 1", _rtsp._tcp
// with the subtype _ravenna_session), captured on the wire.

// Its answer to the NMOS query: every record in the answer section.
inline const QByteArray& avahiNmosAnswer() {
    // Two instances share the label "Lab Registry", the host and port 8235 but differ in type and
    // in api_ver, so only the full name tells them apart. The address records stand between the
    // two groups, and the last SRV record points back to the host name at 0x86 = 134; services and
    // addresses can therefore be matched only once the whole message is read. In the remarks \x0c
    // is plain text for a length byte, as a raw string has no escapes. That byte is 12 for
    // "api_ver=v1.2".
    static const QByteArray bytes = hexBytes(R"hex(
        00 00 84 00 00 00 00 08 00 00 00 00  # header: response, 8 records
        # 12: _nmos-registration._tcp.local PTR TTL 4500 -> Lab Registry._nmos-registration._tcp.local
        12 5f 6e 6d 6f 73 2d 72 65 67 69 73 74 72 61 74 69 6f 6e 04 5f 74 63 70 05 6c 6f 63 61 6c 00 00
        0c 00 01 00 00 11 94 00 0f 0c 4c 61 62 20 52 65 67 69 73 74 72 79 c0 0c
        # 68: Lab Registry._nmos-registration._tcp.local TXT flush TTL 4500 \x0capi_ver=v1.2\x0eapi_proto=http\x07pri=100
        c0 35 00 10 80 01 00 00 11 94 00 24 0c 61 70 69 5f 76 65 72 3d 76 31 2e 32 0e 61 70 69 5f 70 72
        6f 74 6f 3d 68 74 74 70 07 70 72 69 3d 31 30 30
        # 116: Lab Registry._nmos-registration._tcp.local SRV flush TTL 120 port 8235 -> lab-rack.local
        c0 35 00 21 80 01 00 00 00 78 00 11 00 00 00 00 20 2b 08 6c 61 62 2d 72 61 63 6b c0 24
        # 145: lab-rack.local AAAA flush TTL 120
        c0 86 00 1c 80 01 00 00 00 78 00 10 fe 80 00 00 00 00 00 00 1c 49 04 ff fe cf 73 44
        # 173: lab-rack.local A flush TTL 120 10.91.1.20
        c0 86 00 01 80 01 00 00 00 78 00 04 0a 5b 01 14
        # 189: _nmos-register._tcp.local PTR TTL 4500 -> Lab Registry._nmos-register._tcp.local
        0e 5f 6e 6d 6f 73 2d 72 65 67 69 73 74 65 72 c0 1f 00 0c 00 01 00 00 11 94 00 0f 0c 4c 61 62 20
        52 65 67 69 73 74 72 79 c0 bd
        # 231: Lab Registry._nmos-register._tcp.local TXT flush TTL 4500 \x11api_ver=v1.2,v1.3\x0eapi_proto=http\x07pri=100
        c0 d8 00 10 80 01 00 00 11 94 00 29 11 61 70 69 5f 76 65 72 3d 76 31 2e 32 2c 76 31 2e 33 0e 61
        70 69 5f 70 72 6f 74 6f 3d 68 74 74 70 07 70 72 69 3d 31 30 30
        # 284: Lab Registry._nmos-register._tcp.local SRV flush TTL 120 port 8235 -> lab-rack.local
        c0 d8 00 21 80 01 00 00 00 78 00 08 00 00 00 00 20 2b c0 86
    )hex");
    return bytes;
}

// Its answer to the RAVENNA query.
inline const QByteArray& avahiRavennaAnswer() {
    // The subtype appears only as the owner of the PTR record. The instance it names is "Stage Box
    // 1._rtsp._tcp.local", so the SRV and TXT records alone do not show that this is a RAVENNA
    // session. Pointer c0 22 = 34 enters the owner name in the middle, at "_rtsp", and so leaves
    // out the two subtype labels.
    static const QByteArray bytes = hexBytes(R"hex(
        00 00 84 00 00 00 00 05 00 00 00 00  # header: response, 5 records
        # 12: _ravenna_session._sub._rtsp._tcp.local PTR TTL 4500 -> Stage Box 1._rtsp._tcp.local
        10 5f 72 61 76 65 6e 6e 61 5f 73 65 73 73 69 6f 6e 04 5f 73 75 62 05 5f 72 74 73 70 04 5f 74 63
        70 05 6c 6f 63 61 6c 00 00 0c 00 01 00 00 11 94 00 0e 0b 53 74 61 67 65 20 42 6f 78 20 31 c0 22
        # 76: Stage Box 1._rtsp._tcp.local TXT flush TTL 4500 (empty)
        c0 3e 00 10 80 01 00 00 11 94 00 01 00
        # 89: Stage Box 1._rtsp._tcp.local SRV flush TTL 120 port 9090 -> lab-rack.local
        c0 3e 00 21 80 01 00 00 00 78 00 11 00 00 00 00 23 82 08 6c 61 62 2d 72 61 63 6b c0 2d
        # 118: lab-rack.local AAAA flush TTL 120
        c0 6b 00 1c 80 01 00 00 00 78 00 10 fe 80 00 00 00 00 00 00 1c 49 04 ff fe cf 73 44
        # 146: lab-rack.local A flush TTL 120 10.91.1.20
        c0 6b 00 01 80 01 00 00 00 78 00 04 0a 5b 01 14
    )hex");
    return bytes;
}

// Its announcement after start-up: every service of the host in one message.
inline const QByteArray& avahiServicesAnnouncement() {
    // The message starts with a TXT record whose service is named by a PTR record only at 422, so
    // a reader must not count on the PTR coming first. Names past 255 need both pointer bytes: c1
    // 26 is 0x126 = 294, while the low byte alone would give 38. Pointers also chain: c1 45 leads
    // to "Lab Registry", from there c1 26 to "_nmos-registration", and then c0 28 to "_tcp.local".
    static const QByteArray bytes = hexBytes(R"hex(
        00 00 84 00 00 00 00 0f 00 00 00 00  # header: response, 15 records
        # 12: Lab Registry._nmos-register._tcp.local TXT flush TTL 4500 \x11api_ver=v1.2,v1.3\x0eapi_proto=http\x07pri=100
        0c 4c 61 62 20 52 65 67 69 73 74 72 79 0e 5f 6e 6d 6f 73 2d 72 65 67 69 73 74 65 72 04 5f 74 63
        70 05 6c 6f 63 61 6c 00 00 10 80 01 00 00 11 94 00 29 11 61 70 69 5f 76 65 72 3d 76 31 2e 32 2c
        76 31 2e 33 0e 61 70 69 5f 70 72 6f 74 6f 3d 68 74 74 70 07 70 72 69 3d 31 30 30
        # 103: _rtsp._tcp.local PTR TTL 4500 -> Stage Box 1._rtsp._tcp.local
        05 5f 72 74 73 70 c0 28 00 0c 00 01 00 00 11 94 00 0e 0b 53 74 61 67 65 20 42 6f 78 20 31 c0 67
        # 135: Stage Box 1._rtsp._tcp.local SRV flush TTL 120 port 9090 -> lab-rack.local
        c0 79 00 21 80 01 00 00 00 78 00 11 00 00 00 00 23 82 08 6c 61 62 2d 72 61 63 6b c0 2d
        # 164: lab-rack.local AAAA flush TTL 120
        c0 99 00 1c 80 01 00 00 00 78 00 10 fe 80 00 00 00 00 00 00 1c 49 04 ff fe cf 73 44
        # 192: lab-rack.local A flush TTL 120 10.91.1.20
        c0 99 00 01 80 01 00 00 00 78 00 04 0a 5b 01 14
        # 208: Stage Box 1._rtsp._tcp.local TXT flush TTL 4500 (empty)
        c0 79 00 10 80 01 00 00 11 94 00 01 00
        # 221: _services._dns-sd._udp.local PTR TTL 4500 -> _rtsp._tcp.local
        09 5f 73 65 72 76 69 63 65 73 07 5f 64 6e 73 2d 73 64 04 5f 75 64 70 c0 2d 00 0c 00 01 00 00 11
        94 00 02 c0 67
        # 258: _ravenna_session._sub._rtsp._tcp.local PTR TTL 4500 -> Stage Box 1._rtsp._tcp.local
        10 5f 72 61 76 65 6e 6e 61 5f 73 65 73 73 69 6f 6e 04 5f 73 75 62 c0 67 00 0c 00 01 00 00 11 94
        00 02 c0 79
        # 294: _nmos-registration._tcp.local PTR TTL 4500 -> Lab Registry._nmos-registration._tcp.local
        12 5f 6e 6d 6f 73 2d 72 65 67 69 73 74 72 61 74 69 6f 6e c0 28 00 0c 00 01 00 00 11 94 00 0f 0c
        4c 61 62 20 52 65 67 69 73 74 72 79 c1 26
        # 340: Lab Registry._nmos-registration._tcp.local SRV flush TTL 120 port 8235 -> lab-rack.local
        c1 45 00 21 80 01 00 00 00 78 00 08 00 00 00 00 20 2b c0 99
        # 360: Lab Registry._nmos-registration._tcp.local TXT flush TTL 4500 \x0capi_ver=v1.2\x0eapi_proto=http\x07pri=100
        c1 45 00 10 80 01 00 00 11 94 00 24 0c 61 70 69 5f 76 65 72 3d 76 31 2e 32 0e 61 70 69 5f 70 72
        6f 74 6f 3d 68 74 74 70 07 70 72 69 3d 31 30 30
        # 408: _services._dns-sd._udp.local PTR TTL 4500 -> _nmos-registration._tcp.local
        c0 dd 00 0c 00 01 00 00 11 94 00 02 c1 26
        # 422: _nmos-register._tcp.local PTR TTL 4500 -> Lab Registry._nmos-register._tcp.local
        c0 19 00 0c 00 01 00 00 11 94 00 02 c0 0c
        # 436: Lab Registry._nmos-register._tcp.local SRV flush TTL 120 port 8235 -> lab-rack.local
        c0 0c 00 21 80 01 00 00 00 78 00 08 00 00 00 00 20 2b c0 99
        # 456: _services._dns-sd._udp.local PTR TTL 4500 -> _nmos-register._tcp.local
        c0 dd 00 0c 00 01 00 00 11 94 00 02 c0 19
    )hex");
    return bytes;
}

// Its goodbye on SIGTERM: the same records (and the host's), every TTL 0.
inline const QByteArray& avahiServicesGoodbye() {
    // The 17 records are the 15 of the announcement plus two reverse PTR records for the host's
    // addresses, whose owners end in "arpa" and name no service. Unlike in avahiWithdrawal(), the
    // A and AAAA records have TTL 0 as well, since the whole host says goodbye. The data is still
    // complete, such as port 9090 in the SRV record, so only the TTL distinguishes a goodbye from
    // an announcement.
    static const QByteArray bytes = hexBytes(R"hex(
        00 00 84 00 00 00 00 11 00 00 00 00  # header: response, 17 records
        # 12: lab-rack.local AAAA flush TTL 0
        08 6c 61 62 2d 72 61 63 6b 05 6c 6f 63 61 6c 00 00 1c 80 01 00 00 00 00 00 10 fe 80 00 00 00 00
        00 00 1c 49 04 ff fe cf 73 44
        # 54: 4.4.3.7.f.c.e.f.f.f.4.0.9.4.c.1.0.0.0.0.0.0.0.0.0.0.0.0.0.8.e.f.ip6.arpa PTR flush TTL 0 -> lab-rack.local
        01 34 01 34 01 33 01 37 01 66 01 63 01 65 01 66 01 66 01 66 01 34 01 30 01 39 01 34 01 63 01 31
        01 30 01 30 01 30 01 30 01 30 01 30 01 30 01 30 01 30 01 30 01 30 01 30 01 30 01 38 01 65 01 66
        03 69 70 36 04 61 72 70 61 00 00 0c 80 01 00 00 00 00 00 02 c0 0c
        # 140: lab-rack.local A flush TTL 0 10.91.1.20
        c0 0c 00 01 80 01 00 00 00 00 00 04 0a 5b 01 14
        # 156: 20.1.91.10.in-addr.arpa PTR flush TTL 0 -> lab-rack.local
        02 32 30 01 31 02 39 31 02 31 30 07 69 6e 2d 61 64 64 72 c0 7a 00 0c 80 01 00 00 00 00 00 02 c0
        0c
        # 189: _rtsp._tcp.local PTR TTL 0 -> Stage Box 1._rtsp._tcp.local
        05 5f 72 74 73 70 04 5f 74 63 70 c0 15 00 0c 00 01 00 00 00 00 00 0e 0b 53 74 61 67 65 20 42 6f
        78 20 31 c0 bd
        # 226: Stage Box 1._rtsp._tcp.local SRV flush TTL 0 port 9090 -> lab-rack.local
        c0 d4 00 21 80 01 00 00 00 00 00 08 00 00 00 00 23 82 c0 0c
        # 246: Stage Box 1._rtsp._tcp.local TXT flush TTL 0 (empty)
        c0 d4 00 10 80 01 00 00 00 00 00 01 00
        # 259: _services._dns-sd._udp.local PTR TTL 0 -> _rtsp._tcp.local
        09 5f 73 65 72 76 69 63 65 73 07 5f 64 6e 73 2d 73 64 04 5f 75 64 70 c0 15 00 0c 00 01 00 00 00
        00 00 02 c0 bd
        # 296: _ravenna_session._sub._rtsp._tcp.local PTR TTL 0 -> Stage Box 1._rtsp._tcp.local
        10 5f 72 61 76 65 6e 6e 61 5f 73 65 73 73 69 6f 6e 04 5f 73 75 62 c0 bd 00 0c 00 01 00 00 00 00
        00 02 c0 d4
        # 332: _nmos-registration._tcp.local PTR TTL 0 -> Lab Registry._nmos-registration._tcp.local
        12 5f 6e 6d 6f 73 2d 72 65 67 69 73 74 72 61 74 69 6f 6e c0 c3 00 0c 00 01 00 00 00 00 00 0f 0c
        4c 61 62 20 52 65 67 69 73 74 72 79 c1 4c
        # 378: Lab Registry._nmos-registration._tcp.local SRV flush TTL 0 port 8235 -> lab-rack.local
        c1 6b 00 21 80 01 00 00 00 00 00 08 00 00 00 00 20 2b c0 0c
        # 398: Lab Registry._nmos-registration._tcp.local TXT flush TTL 0 \x0capi_ver=v1.2\x0eapi_proto=http\x07pri=100
        c1 6b 00 10 80 01 00 00 00 00 00 24 0c 61 70 69 5f 76 65 72 3d 76 31 2e 32 0e 61 70 69 5f 70 72
        6f 74 6f 3d 68 74 74 70 07 70 72 69 3d 31 30 30
        # 446: _services._dns-sd._udp.local PTR TTL 0 -> _nmos-registration._tcp.local
        c1 03 00 0c 00 01 00 00 00 00 00 02 c1 4c
        # 460: _nmos-register._tcp.local PTR TTL 0 -> Lab Registry._nmos-register._tcp.local
        0e 5f 6e 6d 6f 73 2d 72 65 67 69 73 74 65 72 c0 c3 00 0c 00 01 00 00 00 00 00 0f 0c 4c 61 62 20
        52 65 67 69 73 74 72 79 c1 cc
        # 502: Lab Registry._nmos-register._tcp.local SRV flush TTL 0 port 8235 -> lab-rack.local
        c1 e7 00 21 80 01 00 00 00 00 00 08 00 00 00 00 20 2b c0 0c
        # 522: Lab Registry._nmos-register._tcp.local TXT flush TTL 0 \x11api_ver=v1.2,v1.3\x0eapi_proto=http\x07pri=100
        c1 e7 00 10 80 01 00 00 00 00 00 29 11 61 70 69 5f 76 65 72 3d 76 31 2e 32 2c 76 31 2e 33 0e 61
        70 69 5f 70 72 6f 74 6f 3d 68 74 74 70 07 70 72 69 3d 31 30 30
        # 575: _services._dns-sd._udp.local PTR TTL 0 -> _nmos-register._tcp.local
        c1 03 00 0c 00 01 00 00 00 00 00 02 c1 cc
    )hex");
    // At 589 bytes this is the longest of the samples, more than the 512 bytes of a classic DNS
    // message over UDP; a buffer of that size would cut it within the last TXT record.
    return bytes;
}


}  // namespace fixtures
