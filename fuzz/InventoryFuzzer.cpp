// The inventory reader on any bytes: it never reads past them, an error names
// a line of the file, and an inventory it reads checks out against itself
// with every device present.

#include "table/Inventory.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > std::size_t(kMaxInventoryBytes)) return -1;  // the scanner reads no more
    const QByteArray content = QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const int lines = 1 + static_cast<int>(content.count('\n'));
    auto result = readInventory(content);
    if (const auto* error = std::get_if<InventoryError>(&result)) {
        if (error->line < 1 || error->line > lines || error->message.isEmpty()) std::abort();
        return 0;
    }
    const Inventory& inventory = std::get<Inventory>(result);
    std::vector<ListedDevice> found;
    int previousLine = 0;
    for (const ExpectedDevice& device : inventory.devices) {
        // In order of the file; two JSON objects may begin on one line.
        if (device.line < previousLine || device.line > lines || device.row.ip.isEmpty()) std::abort();
        previousLine = device.line;
        found.push_back({device.protocolIndex, device.row});
    }
    const InventoryCheck check = checkInventory(inventory.devices, found);
    if (check.present != static_cast<int>(found.size()) || check.missing != 0 || check.added != 0) std::abort();
    return 0;
}
