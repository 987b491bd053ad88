#pragma once
// The device table held against an inventory, with the command line's
// matching (matchInventory): which expected devices are present, which are
// missing, and which listed rows the inventory does not name. An expected
// device is present while a row that is not gone matches it; one whose row
// went gone counts as missing (its grey row stays in the list), one without
// any row is listed by missingDevices() for the window to show.
//
// Once the list has settled after a scan started (the table was cleared) or
// an inventory was opened, every change is a notice: an expected device that
// goes missing, one that comes back, a row not in the inventory that appears.
// The changes one check finds come together in one noticed() signal.

#include "table/Inventory.h"
#include "table/ListedDevice.h"
#include "table/RowState.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <functional>
#include <vector>

class DeviceTable;

enum class InventoryEvent {
    WentMissing,     // an expected device was present and is not any more
    CameBack,        // an expected device that was missing is present again
    NotInInventory,  // a row the inventory does not name appeared (or answered again)
};

struct InventoryNotice {
    InventoryEvent event;
    ListedDevice device;  // as listed; as expected for a device without a row
    QDateTime time;       // UTC
};

// "142 of 145 expected present, 3 missing, 2 not in the inventory".
struct InventorySummary {
    int expected = 0;
    int present = 0;
    int missing = 0;
    int notInInventory = 0;
};

class InventoryWatch : public QObject {
    Q_OBJECT
public:
    // How long after a scan starts, or an inventory is opened, the changes
    // are the list filling and give no notices.
    static constexpr int kSettleMs = 5000;
    // The check runs this long after the table changed, once for a burst.
    static constexpr int kCheckDelayMs = 200;

    // `protocolOf` names the protocol of a row that says none (the scan's).
    InventoryWatch(const DeviceTable& table, std::function<int(const DeviceRow&)> protocolOf,
                   QObject* parent = nullptr);

    // Holds the table against `devices`, each with its protocol; checks at once.
    void setInventory(std::vector<ExpectedDevice> devices);
    void clearInventory();
    bool hasInventory() const { return active_; }
    const std::vector<ExpectedDevice>& expectedDevices() const { return expected_; }

    // The latest check.
    InventorySummary summary() const { return summary_; }
    // Expected devices no row matches, in the inventory's order.
    const std::vector<ListedDevice>& missingDevices() const { return missing_; }
    // Whether the latest check found a live row with these texts and
    // protocol that no expected device matches; false without an inventory
    // and for a row the check has not seen yet.
    bool isNotInInventory(const DeviceRow& row) const;

    // Runs the check now; it runs by itself kCheckDelayMs after the table changes.
    void check();
    // Ends the settling at once (tests; a window that knows the list is complete).
    void settle();
    bool settled() const { return settled_; }

signals:
    // After a check: the summary, the missing devices or the rows' states may differ.
    void checked();
    // The changes one settled check found, in the table's order, missing
    // devices after the rows.
    void noticed(const QList<InventoryNotice>& notices);

private:
    void scheduleCheck();
    void unsettle();
    QString rowKey(const DeviceRow& row) const;

    const DeviceTable& table_;
    std::function<int(const DeviceRow&)> protocolOf_;
    bool active_ = false;
    std::vector<ExpectedDevice> expected_;
    // The latest check: by expected device whether it was present, and the
    // keys of the live rows not in the inventory.
    std::vector<bool> present_;
    QSet<QString> newKeys_;
    std::vector<ListedDevice> missing_;
    InventorySummary summary_;
    bool settled_ = false;
    QTimer checkTimer_;
    QTimer settleTimer_;
};
