#pragma once
// The devices a network is expected to hold, read from a file the scanner
// wrote itself (its JSON, or CSV with the same columns), and a scan's rows
// checked against them. Pure functions: no file, no socket.

#include "protocols/ScanChoice.h"
#include "table/DeviceTable.h"
#include "table/TableWriters.h"

#include <QByteArray>
#include <QString>

#include <optional>
#include <variant>
#include <vector>

struct ExpectedDevice {
    int protocolIndex = -1;  // -1: the file does not say (CSV without a Protocol column)
    DeviceRow row;
    int line = 0;  // where the device starts in the file, from 1
    QString site;  // the site it is expected at (JSON "site", CSV "Site"); empty: any
};

struct Inventory {
    std::optional<ScanChoice> protocol;  // the protocol (or all) the file names for all its devices
    std::vector<ExpectedDevice> devices;
};

struct InventoryError {
    int line = 1;
    QString message;
};

// Reads JSON (the content starts with "{" or "[") or CSV with a header row. Both name
// every device's IP, host name and MAC address; the Extra Info and a protocol
// (the JSON's "protocol" object, the CSV's "Protocol" column with an index or
// a label) may be left out, and further members or columns are ignored. A
// UTF-8 byte order mark is skipped.
std::variant<Inventory, InventoryError> readInventory(const QByteArray& content);

// The largest inventory file read.
inline constexpr qsizetype kMaxInventoryBytes = 64 * 1024 * 1024;

// The protocol to scan for `inventory`: `chosen` (from the command line) when
// given, else the one the file names, else that of its first device. Every
// device without a protocol of its own takes it. An error names the first
// device of another protocol, or says that nothing names one.
std::variant<ScanChoice, InventoryError> protocolToScan(Inventory& inventory, std::optional<ScanChoice> chosen);

enum class Presence { Present, Missing, New };

struct CheckedDevice {
    Presence presence = Presence::Present;
    ListedDevice device;  // as found, or as expected when missing
};

struct InventoryCheck {
    std::vector<CheckedDevice> devices;  // in the table's order: IP text, then protocol
    int present = 0;
    int missing = 0;
    int added = 0;  // found but not expected ("new")
};

// Matches each expected device with at most one found device of its protocol
// (and of its site, where it names one): by MAC address where both have one
// (case and separators aside), else by IP and host name.
InventoryCheck checkInventory(const std::vector<ExpectedDevice>& expected, const std::vector<ListedDevice>& found);

// "present", "missing" or "new".
QString presenceText(Presence presence);
