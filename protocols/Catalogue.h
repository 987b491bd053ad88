#pragma once
// The catalogue of the search protocols. Every protocol has an index of its
// own, the number the command line, the exported files and the protocol
// selector's item data use. Indexes 0 to 7 are the first eight protocols, 8
// is not a protocol but "All protocols" (see ScanChoice), and the protocols
// added since take 9 and up. The catalogue lists the protocols in index order;
// the position of a protocol in the catalogue is not its index: walk
// kProtocolIndexes, or ask protocolRecord(index).
//
// A new protocol: its constant below, one entry in kCatalogue (in index
// order), its file in protocols/ and its declaration in Decoders.h.

#include "core/ByteArray.h"
#include "protocols/Decoders.h"
#include "protocols/Protocol.h"

#include <QString>

#include <array>
#include <cstddef>

namespace Protocol {
inline constexpr int IPAudioModule = 0;
inline constexpr int Tavelorn = 1;
inline constexpr int NDI = 2;
inline constexpr int DanteController = 3;
inline constexpr int DanteDevice = 4;
inline constexpr int SAP = 5;
inline constexpr int ArtNet = 6;
inline constexpr int LiveWire = 7;
// 8 is "All protocols" (kAllProtocolsIndex), never a protocol.
inline constexpr int SACN = 9;
inline constexpr int PTP = 10;
inline constexpr int NMOS = 11;
inline constexpr int RAVENNA = 12;
}  // namespace Protocol

// The index that stands for every protocol at once.
inline constexpr int kAllProtocolsIndex = 8;

struct CatalogueEntry {
    int index;
    const ProtocolRecord& (*record)();
};

// Every protocol, in index order.
inline constexpr std::array kCatalogue{
    CatalogueEntry{Protocol::IPAudioModule, ipAudioModuleProtocol},
    CatalogueEntry{Protocol::Tavelorn, tavelornProtocol},
    CatalogueEntry{Protocol::NDI, ndiProtocol},
    CatalogueEntry{Protocol::DanteController, danteControllerProtocol},
    CatalogueEntry{Protocol::DanteDevice, danteDeviceProtocol},
    CatalogueEntry{Protocol::SAP, sapProtocol},
    CatalogueEntry{Protocol::ArtNet, artNetProtocol},
    CatalogueEntry{Protocol::LiveWire, liveWireProtocol},
    CatalogueEntry{Protocol::SACN, sacnProtocol},
    CatalogueEntry{Protocol::PTP, ptpProtocol},
    CatalogueEntry{Protocol::NMOS, nmosProtocol},
    CatalogueEntry{Protocol::RAVENNA, ravennaProtocol},
};

// How many protocols there are ("All protocols" not counted).
inline constexpr int kProtocolCount = int(kCatalogue.size());

// The protocols' indexes, in catalogue (and selector) order.
inline constexpr std::array<int, kProtocolCount> kProtocolIndexes = [] {
    std::array<int, kProtocolCount> indexes{};
    for (std::size_t i = 0; i < kCatalogue.size(); ++i) indexes[i] = kCatalogue[i].index;
    return indexes;
}();

// One past the highest index a protocol or "All protocols" has.
inline constexpr int kIndexLimit = [] {
    int limit = kAllProtocolsIndex + 1;
    for (const CatalogueEntry& entry : kCatalogue) limit = entry.index >= limit ? entry.index + 1 : limit;
    return limit;
}();

// True for the index of a protocol of the catalogue.
constexpr bool isProtocolIndex(int index) {
    for (const CatalogueEntry& entry : kCatalogue)
        if (entry.index == index) return true;
    return false;
}

static_assert(!isProtocolIndex(kAllProtocolsIndex), "8 stays \"All protocols\"");
static_assert([] {
    for (std::size_t i = 1; i < kCatalogue.size(); ++i)
        if (kCatalogue[i].index <= kCatalogue[i - 1].index) return false;
    return true;
}(), "the catalogue lists the protocols in index order, each once");

// The records, in catalogue order.
const std::array<const ProtocolRecord*, kProtocolCount>& catalogue();

// The record of a protocol index. Any other index (no entry selected, "All
// protocols") scans like protocol 0: its probe, port, transport and decoders.
const ProtocolRecord& protocolRecord(int protocolIndex);

// The label of a protocol index; "All protocols" for kAllProtocolsIndex
// (see ScanChoice); protocol 0's for any other index.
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
