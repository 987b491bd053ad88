/*
 * Decides which rows the list marks as new and holds the list against an inventory. The list calls
 * back into whyNew() for its marks and reads missing_ for the expected devices not heard, so a
 * change to either is followed by a request to the list to show its states again. "New since seen"
 * rests on one timestamp, which a scan start resets to 0 and the first round after it sets.
 */
#include "ui/ListMonitor.h"

#include "table/DeviceTable.h"
#include "table/TableWriters.h"
#include "ui/DeviceListProxy.h"
#include "ui/StatusLine.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>

ListMonitor::ListMonitor(DeviceTable& table, DeviceListProxy& list, std::function<int(const DeviceRow&)> protocolOf,
                         QObject* parent)
    : QObject(parent), table_(table), list_(list), watch_(table, std::move(protocolOf)) {
    list_.setNewRowTest([this](const DeviceRow& row) { return whyNew(row); });
    // The missing devices are renewed first, so the list redraws with the result of the same
    // check.
    connect(&watch_, &InventoryWatch::checked, this, [this] {
        missing_.setDevices(watch_.missingDevices());
        list_.statesChanged();
    });
}

// The list holds a callback that captures this object and may hold a pointer to missing_; both
// must go before the members are destroyed.
ListMonitor::~ListMonitor() {
    list_.setNewRowTest(nullptr);
    list_.setMissingRows(nullptr);
}

void ListMonitor::setKeepDiscovering(bool on) {
    keepDiscovering_ = on;
    // What the list holds as it is turned on is what the user sees.
    if (on) seenUpToMSecs_ = QDateTime::currentMSecsSinceEpoch();
    showStates();
}

void ListMonitor::scanStarted() {
    seenUpToMSecs_ = 0;
    showStates();
}

// Only the first round after a scan start sets the mark. Later rounds leave it, or rows would lose
// their "new" before the user had looked.
void ListMonitor::roundStarted() {
    if (seenUpToMSecs_ == 0) markAsSeen();
}

void ListMonitor::markAsSeen() {
    seenUpToMSecs_ = QDateTime::currentMSecsSinceEpoch();
    showStates();
}

void ListMonitor::showStates() { list_.statesChanged(); }

bool ListMonitor::isNewSinceSeen(const DeviceRow& row) const {
    // Strictly later: with the mark at 5000, a row first seen at 5000 is not new and one at 5001
    // is.
    return keepDiscovering_ && seenUpToMSecs_ != 0 && row.firstSeenMSecs > seenUpToMSecs_;
}

QString ListMonitor::whyNew(const DeviceRow& row) const {
    // The inventory is asked first, so a row that is new on both counts gives this reason.
    if (watch_.isNotInInventory(row)) return QStringLiteral("new: not in the inventory");
    if (isNewSinceSeen(row)) return QStringLiteral("new: listed since you last looked (Mark as seen, Ctrl+M)");
    return {};
}

int ListMonitor::rowsNewSinceSeen() const {
    if (!keepDiscovering_ || seenUpToMSecs_ == 0) return 0;
    int rows = 0;
    for (int position = 0; position < table_.count(); ++position)
        if (isNewSinceSeen(table_.rowAt(position)) && !table_.isGone(position)) ++rows;
    return rows;
}

int ListMonitor::removeGoneRows() {
    int removed = 0;
    // Goes from the last row up, because a deletion shifts the rows after it: going down, the
    // second of two adjacent gone rows would be skipped.
    for (int position = table_.count() - 1; position >= 0; --position) {
        if (!table_.isGone(position)) continue;
        table_.deleteRow(position);
        ++removed;
    }
    return removed;
}

void ListMonitor::setGoneAfterRounds(int rounds) {
    // 0 becomes 1, and 50 becomes 20.
    table_.setRoundsBeforeGone(std::clamp(rounds, 1, kMostGoneAfterRounds));
}

int ListMonitor::goneAfterRounds() const { return table_.roundsBeforeGone(); }

std::variant<ScanChoice, QString> ListMonitor::openInventory(const QString& path, ScanChoice scanned) {
    const QString name = QFileInfo(path).fileName();
    auto read = readInventoryFile(path);
    if (const auto* error = std::get_if<InventoryError>(&read)) return inventoryErrorText(name, *error);
    Inventory& inventory = std::get<Inventory>(read);
    // One device with a protocol of its own is enough to count; a negative index means it names
    // none. `scanned` is offered as the fallback only when neither the file nor a device names
    // one.
    const bool namesProtocol = inventory.protocol || std::any_of(inventory.devices.begin(), inventory.devices.end(),
                                                                 [](const ExpectedDevice& d) { return d.protocolIndex >= 0; });
    const auto protocol = protocolToScan(inventory, namesProtocol ? std::nullopt : std::optional(scanned));
    if (const auto* error = std::get_if<InventoryError>(&protocol)) return inventoryErrorText(name, *error);
    // Nothing was changed before this point, so a file that fails leaves the open inventory in
    // force. The signal comes last, so its receivers read the new file and protocol.
    inventoryFile_ = path;
    inventoryProtocol_ = std::get<ScanChoice>(protocol);
    watch_.setInventory(std::move(inventory.devices));
    list_.setMissingRows(&missing_);
    emit inventoryChanged();
    return std::get<ScanChoice>(protocol);
}

// inventoryProtocol_ keeps its last value, so it counts only while hasInventory() is true.
void ListMonitor::closeInventory() {
    inventoryFile_.clear();
    watch_.clearInventory();
    list_.setMissingRows(nullptr);
    emit inventoryChanged();
}

QByteArray ListMonitor::inventoryContents(const std::vector<DeviceRow>& rows, ScanChoice scanned,
                                          const QString& interfaceAddress) {
    return formatJson(scanned.index(), scanned.listedLabel(), interfaceAddress, rows);
}

QString ListMonitor::inventoryText() const {
    if (!watch_.hasInventory()) return {};
    const InventorySummary s = watch_.summary();
    return inventorySummaryText(s.expected, s.present, s.missing, s.notInInventory);
}
