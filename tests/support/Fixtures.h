#pragma once
// Typical datagrams of every reply format, shared by the unit tests, the
// benchmarks and the fuzz seeds. Binary parts are hex with a comment per field;
// text parts are written as text.

#include "tests/support/Bytes.h"

#include <QByteArray>

namespace fixtures {

// `text` followed by zero bytes up to `width` bytes (a fixed-width text field).
inline QByteArray padded(const char* text, int width) {
    QByteArray field(text);
    field.resize(width, '\0');
    return field;
}

// IP Audio Module reply, plain layout: "MIX-8 Rack" with firmware 2.07.
inline const QByteArray& ipAudioModuleReply() {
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
    return bytes;
}

// Tavelorn reply: host-name line, MAC-address line, remainder.
inline const QByteArray& tavelornReply() {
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
    return bytes;
}

// What avahi-daemon sends when the NDI source "STUDIO-PC (Camera 1)" is
// withdrawn (its service file removed): every record with TTL 0 but the
// host's addresses, the service-type enumeration's PTR first.
inline const QByteArray& avahiWithdrawal() {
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
    return bytes;
}

// A SAP announcement as ffmpeg's sap muxer sends it: the 8-byte SAP header,
// the payload type and the SDP text with CRLF line ends.
inline const QByteArray& sapAnnouncement() {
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

}  // namespace fixtures
