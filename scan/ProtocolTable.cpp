/*
 * Builds the bytes a scan sends for a protocol index and recognises those same bytes when they
 * arrive. The mDNS probes are assembled label by label, while the others are fixed bytes. isProbe
 * compares against buildProbe's own output, so a changed probe is recognised without a second
 * edit.
 */
#include "scan/ProtocolTable.h"

#include <QByteArray>

#include <algorithm>
#include <array>
#include <cstring>

quint16 protocolPort(int protocolIndex) {
    const int index = (protocolIndex >= 0 && protocolIndex < kProtocolCount) ? protocolIndex : 0;
    return static_cast<quint16>(ProtocolTable[static_cast<std::size_t>(index)].port & 0xFFFF);
}

void CreatemDNSRequest(ByteArray& probe, const char* text1, const char* text2, const char* text3) {
    const char* texts[] = {text1, text2, text3};
    // 12 header bytes, 3 label lengths, the root label and 4 bytes of type and class. "_ndi",
    // "_tcp", "local" add 13 characters, giving 33 bytes.
    qsizetype total = 20;
    for (const char* t : texts) total += static_cast<qsizetype>(std::strlen(t));
    probe.setLength(total);

    // Header: ID 0, flags 0, QDCOUNT 1, no other records.
    for (qsizetype i = 0; i < 12; ++i) probe[i] = 0;
    // Low byte of the big-endian QDCOUNT at bytes 4 and 5.
    probe[5] = 1;

    qsizetype at = 12;
    for (const char* t : texts) {
        const auto length = static_cast<qsizetype>(std::strlen(t));
        // DNS allows a label at most 63 bytes, so longer texts must not be passed.
        // "default._dante-ddm-c" is written as length 20 with its dot as an ordinary character.
        probe[at++] = static_cast<std::uint8_t>(length);
        for (qsizetype i = 0; i < length; ++i) probe[at++] = static_cast<std::uint8_t>(t[i]);
    }
    probe[at++] = 0x00;  // root label
    probe[at++] = 0x00;  // QTYPE PTR
    probe[at++] = 0x0C;
    probe[at++] = 0x00;  // QCLASS IN, unicast-response bit clear
    probe[at++] = 0x01;
}

ByteArray buildProbe(int protocolIndex) {
    ByteArray probe;
    switch (protocolIndex) {
    case Protocol::Tavelorn:
        probe = {'L', 'u', 'm', 'i', 'v', 'e', 's', 't', 'a', 0x0A};
        break;
    case Protocol::NDI:
        CreatemDNSRequest(probe, "_ndi", "_tcp", "local");
        break;
    case Protocol::DanteController:
        CreatemDNSRequest(probe, "default._dante-ddm-c", "_tcp", "local");
        break;
    case Protocol::DanteDevice:
        CreatemDNSRequest(probe, "default._dante-ddm-d", "_udp", "local");
        break;
    case Protocol::SAP:
        break;
    case Protocol::ArtNet:
        // ID "Art-Net\0", OpPoll 0x2000 low byte first, version 14 high byte
        // first, flags 0x02 (reply on change), DiagPriority 0x40.
        probe = {'A', 'r', 't', '-', 'N', 'e', 't', 0x00, 0x00, 0x20, 0x00, 0x0E, 0x02, 0x40};
        break;
    case Protocol::LiveWire:
        probe = {'R', 'E', 'Q', ' ', 'D', 'E', 'V', ' ', 'A', 'L', 'L'};
        break;
    default:
        probe = {0x81, 0x88, 0x53, 0x81, 0x01};
        break;
    }
    return probe;
}

bool isProbe(const QByteArray& payload) {
    // Built on the first call and reused for later datagrams.
    static const std::array<QByteArray, kProtocolCount> probes = [] {
        std::array<QByteArray, kProtocolCount> all;
        for (int index = 0; index < kProtocolCount; ++index) all[std::size_t(index)] = buildProbe(index).toQByteArray();
        return all;
    }();
    // Without the empty check, an empty datagram would equal protocol 5's empty entry and count as
    // a probe.
    return !payload.isEmpty() && std::find(probes.begin(), probes.end(), payload) != probes.end();
}
