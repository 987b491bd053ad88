#pragma once
// What every decoder harness shares: the input as a datagram from a known
// peer, a table that already lists that peer (so the update and delete paths
// run, not only the add path), and the one-change-per-datagram check.

#include "scan/Datagram.h"
#include "scan/DeviceTable.h"

#include <cstdint>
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
    table.AddRow("10.0.0.10", "other", "", "STUDIO-PC ");
    table.AddRow(kPeerIP, "AMP-ROOM-2", "02-04-a3-1b-2c-3d", "STUDIO-PC ");
    table.AddRow(kPeerIP, "Camera 1", "", "_ndi._tcp.local");
    table.AddRow("10.0.0.70", "other", "", "STUDIO-PC ");
}

// Runs `decode` on a table with a few rows and traps unless it changed the
// row count by at most one.
template <class Decode>
int run(const std::uint8_t* data, std::size_t size, Decode&& decode) {
    if (size > std::size_t(kMaxDatagramSize)) return -1;  // no receiver delivers more
    DeviceTable table;
    listSomeRows(table);
    const int before = table.RowCount();
    decode(datagramOf(data, size), table);
    if (std::abs(table.RowCount() - before) > 1) std::abort();
    return 0;
}

}  // namespace fuzz
