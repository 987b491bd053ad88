#pragma once
// The catalogue of the search protocols, in the order of the protocol selector:
// the position of a record is its protocol index.

#include "core/ByteArray.h"
#include "protocols/Protocol.h"

#include <QString>

#include <array>

inline constexpr int kProtocolCount = 8;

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

const std::array<const ProtocolRecord*, kProtocolCount>& catalogue();

// The record of a protocol index. An index outside the catalogue (no entry
// selected) scans like protocol 0: its probe, port, transport and decoders.
const ProtocolRecord& protocolRecord(int protocolIndex);

// The label of a protocol index; "All protocols" for kProtocolCount, the
// selector's entry after the catalogue's protocols (see ScanChoice).
QString protocolLabel(int protocolIndex);
// The label of a protocol of the catalogue; empty for any other index.
QString listedProtocolLabel(int protocolIndex);
// The 16-bit port of a protocol (its record's).
quint16 protocolPort(int protocolIndex);

// The probe a scan of `protocolIndex` sends once; empty for a protocol that
// only listens.
ByteArray buildProbe(int protocolIndex);

// True when `payload` is, byte for byte, one of the probes of the catalogue:
// this machine's, or another scanner's on the same network. A probe is never
// an answer. An empty payload is no probe.
bool isProbe(const QByteArray& payload);
