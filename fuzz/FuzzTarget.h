#pragma once
// What every decoder harness shares: the input as a datagram from a known
// peer, a table that already lists that peer (so the update and delete paths
// run, not only the add path), and the decoders' contract: at most one row
// change per datagram, and that change only on a row of the datagram's sender.

#include "core/Datagram.h"
#include "table/DeviceTable.h"

#include <QObject>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace fuzz {

inline const QString kPeerIP = QStringLiteral("10.0.0.7");

// The input bytes are not copied, so a read past them is a read past the
// fuzzer's exact-size buffer, which AddressSanitizer reports.
inline Datagram datagramOf(const std::uint8_t* data, std::size_t size) {
    return Datagram{QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size)), kPeerIP, 5353};
}

inline void listSomeRows(DeviceTable& table) {
    table.setLocalAddressQuery([] { return QStringLiteral("10.0.0.1"); });
    table.addRow("10.0.0.10", "other", "", "STUDIO-PC ");
    table.addRow(kPeerIP, "AMP-ROOM-2", "02-04-a3-1b-2c-3d", "STUDIO-PC ");
    table.addRow(kPeerIP, "Camera 1", "", "_ndi._tcp.local");
    table.addRow("10.0.0.70", "other", "", "STUDIO-PC ");
}

[[noreturn]] inline void breach(const char* what) {
    std::fprintf(stderr, "decoder contract broken: %s\n", what);
    std::abort();
}

// Watches the table's change signals while one datagram is decoded and traps
// on a second change, a change of more than one row, a reset, or a row whose
// IP is not the sender's.
class ContractCheck {
public:
    explicit ContractCheck(DeviceTable& table) : table_(table) {
        QObject::connect(&table, &DeviceTable::rowsInserted, [this](const QModelIndex&, int first, int last) {
            changed(first, last);
        });
        QObject::connect(&table, &DeviceTable::rowsAboutToBeRemoved, [this](const QModelIndex&, int first, int last) {
            changed(first, last);
        });
        QObject::connect(&table, &DeviceTable::dataChanged, [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
            changed(topLeft.row(), bottomRight.row());
        });
        QObject::connect(&table, &DeviceTable::modelAboutToBeReset, [] { breach("the table was reset"); });
    }
    ~ContractCheck() { QObject::disconnect(&table_, nullptr, nullptr, nullptr); }

private:
    void changed(int first, int last) {
        if (++changes_ > 1) breach("more than one row change for one datagram");
        if (first != last) breach("one change touched several rows");
        if (table_.rowAt(first).ip != kPeerIP) breach("a row of another address changed");
    }

    DeviceTable& table_;
    int changes_ = 0;
};

// Runs `decode` on a table with a few rows under the contract check.
template <class Decode>
int run(const std::uint8_t* data, std::size_t size, Decode&& decode) {
    if (size > std::size_t(kMaxDatagramSize)) return -1;  // no receiver delivers more
    DeviceTable table;
    listSomeRows(table);
    const ContractCheck check(table);
    decode(datagramOf(data, size), table);
    return 0;
}

}  // namespace fuzz
