#pragma once
// The catalogue of the eight search protocols and their probes.

#include "scan/ByteArray.h"

#include <QString>

#include <array>
#include <cstdint>

struct ProtocolEntry {
    const char16_t* label;
    std::uint32_t port;
};

inline constexpr int kProtocolCount = 8;

inline constexpr std::array<ProtocolEntry, kProtocolCount> ProtocolTable{{
    {u"IP Audio Module", 30718},
    {u"Tavelorn", 30303},
    {u"NDI", 5353},
    {u"Dante Controller", 5353},
    {u"Dante Device", 5353},
    {u"SAP-AES67", 9875},
    {u"Art-Net DMX", 6454},
    {u"LiveWire Advertisement", 4001},
}};

namespace Protocol {
inline constexpr int IPAudioModule = 0;
inline constexpr int Tavelorn = 1;
inline constexpr int NDI = 2;
inline constexpr int DanteController = 3;
inline constexpr int DanteDevice = 4;
inline constexpr int SAP = 5;
inline constexpr int ArtNet = 6;
inline constexpr int LiveWire = 7;
}  // namespace Protocol

inline QString protocolLabel(int index) {
    return QString::fromUtf16(ProtocolTable[static_cast<std::size_t>(index)].label);
}

// The 16-bit port of a protocol. An index outside the table (no entry selected)
// scans like protocol 0, on protocol 0's port.
quint16 protocolPort(int protocolIndex);

// Fills `probe` with an mDNS PTR query for the name text1.text2.text3. Each text
// (ending at its zero byte) becomes exactly one label, dots and all.
void CreatemDNSRequest(ByteArray& probe, const char* text1, const char* text2, const char* text3);

// The probe a scan of `protocolIndex` sends once; empty for protocol 5, which
// only listens. Any index other than 1 to 7 gets protocol 0's probe.
ByteArray buildProbe(int protocolIndex);

// True when `payload` is, byte for byte, one of the probes above: this
// machine's, or another scanner's on the same network. A probe is never an
// answer. The empty "probe" of protocol 5 matches nothing.
bool isProbe(const QByteArray& payload);
