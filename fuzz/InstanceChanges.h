#pragma once
// The contract of the decoders that read every record of an mDNS message
// (NMOS, RAVENNA) and change a row per announced instance: every change is
// keyed, no key twice in one datagram, a row's IP is the sender's or a
// device address in dotted form, its MAC empty; a message the shared reader
// finds not whole changes nothing; decoding is a pure function (twice, the
// same changes); and applied to a table, the changes touch only rows of the
// decoder's own protocol.

#include "fuzz/FuzzTarget.h"
#include "protocols/Catalogue.h"
#include "protocols/mDNSMessage.h"

#include "protocols/Encoders.h"

#include <QSet>
#include <QStringList>

namespace fuzz {

inline bool sameChanges(const RowChanges& a, const RowChanges& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].kind != b[i].kind || a[i].key != b[i].key || a[i].row.ip != b[i].row.ip ||
            a[i].row.hostName != b[i].row.hostName || a[i].row.extraInfo != b[i].row.extraInfo)
            return false;
    return true;
}

// A dotted IPv4 text as ipv4AddressText writes it, of an address a device
// may have (not 0.x, loopback, multicast or broadcast).
inline bool isDeviceAddressText(const QString& text) {
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4) return false;
    std::uint32_t address = 0;
    for (const QString& part : parts) {
        bool ok = false;
        const uint value = part.toUInt(&ok);
        if (!ok || value > 255) return false;
        address = address << 8 | value;
    }
    return ipv4AddressText(address) == text && (address >> 24) != 0 && (address >> 24) != 127 && (address >> 24) < 224;
}

inline int checkInstanceChanges(const std::uint8_t* data, std::size_t size, int protocol) {
    if (size > std::size_t(kMaxDatagramSize)) return -1;
    const ProtocolRecord& record = protocolRecord(protocol);
    const Datagram datagram = datagramOf(data, size);
    RowChanges changes, again;
    qint64 malformed = 0;
    record.changesDecoder(datagram, {record, false, &malformed}, changes);
    record.changesDecoder(datagram, {record, true}, again);
    if (!sameChanges(changes, again)) breach("the same datagram decoded to other changes");

    if (!changes.empty() && (malformed > 0 || !mdns::readRecords(datagram.payload())))
        breach("a message that is not whole changed rows");
    QSet<QString> keys;
    for (const RowChange& change : changes) {
        if (change.kind != RowChange::Kind::AddOrUpdateKeyed && change.kind != RowChange::Kind::RemoveKeyed)
            breach("a change without a key's kind");
        if (change.key.isEmpty() || keys.contains(change.key)) breach("an empty key, or a key changed twice");
        keys.insert(change.key);
        if (!change.row.macAddress.isEmpty()) breach("a MAC address where none is announced");
        if (change.row.ip != kPeerIP && !isDeviceAddressText(change.row.ip))
            breach("a row's IP is neither the sender's nor a device's address");
    }

    // Rows of another protocol with the same texts are left alone.
    DeviceTable table;
    listSomeRows(table);
    for (RowChange& change : again) {
        change.row.protocol = protocol;
        table.apply(std::move(change));
    }
    int own = 0;
    for (int i = 0; i < table.rowCount(); ++i) own += table.rowAt(i).protocol == protocol;
    if (table.rowCount() - own != 4) breach("a row of another protocol changed");
    if (own > int(changes.size())) breach("more rows than changes");
    return 0;
}

}  // namespace fuzz
