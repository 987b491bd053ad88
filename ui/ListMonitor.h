#pragma once
// The list as a monitor: which rows are new since the user last looked, the
// gone rows cleared on request, how many silent rounds make a row gone, and
// the list held against an inventory (InventoryWatch), with the expected
// devices not heard as rows of their own (MissingRowsModel). The window
// tells it when a scan starts and when a round of "Keep discovering" does.

#include "protocols/ScanChoice.h"
#include "table/InventoryWatch.h"
#include "ui/MissingRowsModel.h"

#include <QObject>
#include <QString>

#include <functional>
#include <variant>

class DeviceListProxy;
class DeviceTable;

class ListMonitor : public QObject {
    Q_OBJECT
public:
    // `protocolOf` names the protocol of a row that says none (the scan's).
    ListMonitor(DeviceTable& table, DeviceListProxy& list, std::function<int(const DeviceRow&)> protocolOf,
                QObject* parent = nullptr);
    // The list forgets what it asked of this.
    ~ListMonitor() override;

    InventoryWatch& inventoryWatch() { return watch_; }

    // New rows are marked while "Keep discovering" is on: those listed since
    // it was turned on, since the user last marked the list as seen, or since
    // the first round after "Discover..." (the answers to the scan's own probe
    // are what the user asked to see).
    void setKeepDiscovering(bool on);
    void scanStarted();
    void roundStarted();
    void markAsSeen();
    // Why the list marks `row` new: "new: not in the inventory", or "new:
    // listed since you last looked (Mark as seen, Ctrl+M)"; empty when it is not.
    QString whyNew(const DeviceRow& row) const;
    // Live rows listed since the user last looked.
    int rowsNewSinceSeen() const;

    // Removes the gone rows from the table; returns how many.
    int removeGoneRows();

    void setGoneAfterRounds(int rounds);
    int goneAfterRounds() const;
    static constexpr int kMostGoneAfterRounds = 20;

    // Reads the inventory at `path` as the command-line scanner does;
    // devices that name no protocol take `scanned`'s. The inventory's
    // protocol (or every protocol), or the error to show.
    std::variant<ScanChoice, QString> openInventory(const QString& path, ScanChoice scanned);
    void closeInventory();
    bool hasInventory() const { return watch_.hasInventory(); }
    QString inventoryFile() const { return inventoryFile_; }
    // The protocol (or every protocol) of the open inventory.
    ScanChoice inventoryProtocol() const { return inventoryProtocol_; }
    // The list's rows as an inventory file (the scanner's JSON), which
    // openInventory and --expect read.
    static QByteArray inventoryContents(const std::vector<DeviceRow>& rows, ScanChoice scanned,
                                        const QString& interfaceAddress);

    // "142 of 145 expected present, 3 missing, 2 not in the inventory"; empty
    // without an inventory.
    QString inventoryText() const;

signals:
    // An inventory was opened or closed.
    void inventoryChanged();

private:
    bool isNewSinceSeen(const DeviceRow& row) const;
    void showStates();

    DeviceTable& table_;
    DeviceListProxy& list_;
    InventoryWatch watch_;
    MissingRowsModel missing_;
    QString inventoryFile_;
    ScanChoice inventoryProtocol_ = ScanChoice::one(0);
    bool keepDiscovering_ = false;
    // Rows first heard after this are new; 0 while nothing is (a scan that
    // has not had its first round).
    qint64 seenUpToMSecs_ = 0;
};
