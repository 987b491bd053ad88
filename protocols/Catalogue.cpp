/*
 * Looks up a protocol's record by index and reads its label, port or probe from it. catalogue()
 * holds the records by position; protocolRecord() rearranges them by index, and the other lookups
 * go through it, sharing its fallback to protocol 0. These tables are built on first use and only
 * read afterwards. The remaining functions compare payloads with probes and format addresses as
 * text.
 */
#include "protocols/Catalogue.h"

#include "protocols/Decoders.h"
#include "protocols/Encoders.h"

#include <algorithm>

const std::array<const ProtocolRecord*, kProtocolCount>& catalogue() {
    static const std::array<const ProtocolRecord*, kProtocolCount> records = [] {
        std::array<const ProtocolRecord*, kProtocolCount> all{};
        for (std::size_t i = 0; i < kCatalogue.size(); ++i) all[i] = &kCatalogue[i].record();
        return all;
    }();
    return records;
}

const ProtocolRecord& protocolRecord(int protocolIndex) {
    // By index; a slot of no protocol holds protocol 0.
    static const std::array<const ProtocolRecord*, kIndexLimit> byIndex = [] {
        std::array<const ProtocolRecord*, kIndexLimit> all{};
        // Filled before the loop so that gaps hold a valid pointer: with indexes up to 12 there
        // are 13 slots, and slot 8 keeps protocol 0.
        all.fill(catalogue()[0]);
        for (std::size_t i = 0; i < kCatalogue.size(); ++i) all[std::size_t(kCatalogue[i].index)] = catalogue()[i];
        return all;
    }();
    const bool inRange = protocolIndex >= 0 && protocolIndex < kIndexLimit;
    return *byIndex[std::size_t(inRange ? protocolIndex : 0)];
}

QString protocolLabel(int protocolIndex) {
    // Tested first, because protocolRecord(8) would give protocol 0's label.
    if (protocolIndex == kAllProtocolsIndex) return QStringLiteral("All protocols");
    return QString::fromUtf16(protocolRecord(protocolIndex).label);
}

QString listedProtocolLabel(int protocolIndex) {
    return isProtocolIndex(protocolIndex) ? protocolLabel(protocolIndex) : QString();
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
    // A listen-only protocol's probe is empty, so without this test an empty payload would match
    // it.
    if (payload.isEmpty()) return false;
    static const std::array<QByteArray, kProtocolCount> probes = [] {
        std::array<QByteArray, kProtocolCount> all;
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = catalogue()[i]->probe();
        return all;
    }();
    return std::find(probes.begin(), probes.end(), payload) != probes.end();
}

bool isOwnProbe(const ProtocolRecord& record, const QByteArray& payload, QByteArray&) {
    return payload == record.probe();
}

QByteArray macAddressText(const QByteArray& mac) { return mac.toHex('-'); }

QString ipv4AddressText(std::uint32_t address) {
    char16_t text[16];
    int length = 0;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const unsigned part = (address >> shift) & 0xFF;
        if (part >= 100) text[length++] = char16_t(u'0' + part / 100);
        // Tests the whole part, not the digit, to keep a middle zero: 105 gives 1, 0, 5, while 7
        // gives just 7.
        if (part >= 10) text[length++] = char16_t(u'0' + part / 10 % 10);
        text[length++] = char16_t(u'0' + part % 10);
        if (shift > 0) text[length++] = u'.';
    }
    return QString(reinterpret_cast<const QChar*>(text), length);
}
