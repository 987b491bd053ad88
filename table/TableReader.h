#pragma once
// The device table read back from CSV with a header row, as the table's
// writers put it out or a person writes it: the columns are found by their
// captions (TableColumns.h), in any order.

#include "protocols/Protocol.h"
#include "table/Csv.h"

#include <QByteArray>

#include <functional>
#include <optional>
#include <variant>
#include <vector>

struct ReadDeviceRow {
    DeviceRow row;            // its protocol left unsaid (-1)
    int protocolIndex = -1;  // -1: the file has no Protocol column
    int line = 0;            // where the row starts in the file, from 1
    QString site{};          // the Site column's; empty without one
};

// The protocol a Protocol cell names, or none for a text it does not know.
using ProtocolReader = std::function<std::optional<int>(const QString& text)>;

// UTF-8 CSV whose header names the IP, Host name and MAC Address columns;
// Extra Info, Protocol (read by `readProtocol`) and Site may be left out, and
// further columns are ignored. Every record has as many fields as the header
// and an IP. A byte order mark is not skipped here.
std::variant<std::vector<ReadDeviceRow>, TableReadError> readTableCsv(const QByteArray& bytes,
                                                                      const ProtocolReader& readProtocol);
