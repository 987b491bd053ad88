/*
 * Maps a protocol index to its record, and answers from that record what label, port and probe the
 * protocol has. The lookups go through protocolRecord, which reads the one table in catalogue().
 * The probe tests compare whole payloads, and two helpers turn addresses into text.
 */
#include "protocols/Catalogue.h"

#include "protocols/Decoders.h"
#include "protocols/Encoders.h"

#include <algorithm>

const std::array<const ProtocolRecord*, kProtocolCount>& catalogue() {
    // The order must match the constants in namespace Protocol. An entry left out would still
    // compile and leave a null pointer at the end.
    static const std::array<const ProtocolRecord*, kProtocolCount> records{
        &ipAudioModuleProtocol(), &tavelornProtocol(), &ndiProtocol(),    &danteControllerProtocol(),
        &danteDeviceProtocol(),   &sapProtocol(),      &artNetProtocol(), &liveWireProtocol(),
    };
    return records;
}

const ProtocolRecord& protocolRecord(int protocolIndex) {
    const bool listed = protocolIndex >= 0 && protocolIndex < kProtocolCount;
    return *catalogue()[std::size_t(listed ? protocolIndex : 0)];
}

QString protocolLabel(int protocolIndex) {
    // Tested first, because protocolRecord would turn index 8 into record 0 and give its label.
    if (protocolIndex == kProtocolCount) return QStringLiteral("All protocols");
    return QString::fromUtf16(protocolRecord(protocolIndex).label);
}

QString listedProtocolLabel(int protocolIndex) {
    return protocolIndex >= 0 && protocolIndex < kProtocolCount ? protocolLabel(protocolIndex) : QString();
}

quint16 protocolPort(int protocolIndex) { return protocolRecord(protocolIndex).port; }

ByteArray buildProbe(int protocolIndex) {
    const QByteArray probe = protocolRecord(protocolIndex).probe();
    ByteArray bytes;
    bytes.setLength(probe.size());
    for (qsizetype i = 0; i < probe.size(); ++i) bytes[i] = std::uint8_t(probe[i]);
    return bytes;
}

bool isProbe(const QByteArray& payload) {
    // A protocol that only listens has an empty probe, which an empty payload would otherwise
    // match.
    if (payload.isEmpty()) return false;
    // Built on the first call that gets here, then only compared.
    static const std::array<QByteArray, kProtocolCount> probes = [] {
        std::array<QByteArray, kProtocolCount> all;
        for (int index = 0; index < kProtocolCount; ++index) all[std::size_t(index)] = protocolRecord(index).probe();
        return all;
    }();
    return std::find(probes.begin(), probes.end(), payload) != probes.end();
}

bool isOwnProbe(const ProtocolRecord& record, const QByteArray& payload, QByteArray&) {
    return payload == record.probe();
}

QByteArray macAddressText(const QByteArray& mac) { return mac.toHex('-'); }

QString ipv4AddressText(std::uint32_t address) {
    // The high byte comes first: 0x0A4D0107 gives 10.77.1.7.
    return QStringLiteral("%1.%2.%3.%4")
        .arg(address >> 24)
        .arg((address >> 16) & 0xFF)
        .arg((address >> 8) & 0xFF)
        .arg(address & 0xFF);
}
