#pragma once
// What the device list shows of the device table: the rows whose texts contain
// the filter text, in the order of the column the user sorted by, each text on
// one line with its control characters shown (escapeControlCharacters), with
// the maker of each device as the tooltip of its MAC Address cell and why a
// greyed row is grey as the tooltip of its cells. The table keeps
// its own order (IP text); until sort() is asked for a column, the list keeps
// it too. Row actions map a list row to the table with mapToSource.

#include "table/RowState.h"
#include "ui/RowFilter.h"
#include "ui/VendorRegistry.h"

#include <QSortFilterProxyModel>

#include <functional>
#include <memory>
#include <vector>

class DeviceTable;
class MissingRowsModel;
class QConcatenateTablesProxyModel;
struct DeviceRow;

class DeviceListProxy : public QSortFilterProxyModel {
    Q_OBJECT
public:
    explicit DeviceListProxy(DeviceTable& table, QObject* parent = nullptr);

    // Keeps the rows in which any column contains `text`, ignoring case; the
    // empty text keeps every row.
    void setFilterText(const QString& text);
    QString filterText() const { return filter_.text(); }

    // The registry the MAC Address tooltips come from; without one only
    // locally administered addresses are told.
    void setVendorRegistry(std::shared_ptr<const VendorRegistry> registry);

    // The table's position of the list's row `proxyRow`, or -1 (also for a missing row).
    int tableRow(int proxyRow) const;
    // The list's row of the table's position `tableRow`, or -1 when the filter hides it.
    int listRow(int tableRow) const;
    // The rows as the list shows them, in its order, missing ones among them,
    // and with `states` their states.
    std::vector<DeviceRow> shownRows(std::vector<RowState>* states = nullptr) const;

    // The expected devices not heard, listed after the table's rows; none
    // when null. The list is made anew when this changes.
    void setMissingRows(MissingRowsModel* missing);
    // Why a live row of the table is new (bold, the reason in its tooltip);
    // empty for a row that is not, and none is when not set. Call
    // statesChanged() when its answers change.
    void setNewRowTest(std::function<QString(const DeviceRow&)> whyNew);
    void statesChanged();
    // A row's state: missing, gone, new, else present.
    RowState stateOfSourceRow(int sourceRow) const;
    static constexpr int StateRole = Qt::UserRole + 21;

    // The tooltip of a cell as plain text; Qt::ToolTipRole gives it escaped
    // for Qt's rich-text tooltips.
    static constexpr int PlainToolTipRole = Qt::UserRole + 20;

    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
    bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

private:
    QString toolTipText(const QModelIndex& index) const;
    // The row of the list's source at `sourceRow`: the table's, or a missing one after them.
    const DeviceRow& sourceRowAt(int sourceRow) const;

    DeviceTable& table_;
    RowFilter filter_;
    MissingRowsModel* missing_ = nullptr;
    QConcatenateTablesProxyModel* withMissing_ = nullptr;
    std::function<QString(const DeviceRow&)> whyNew_;
    // The reason the row at `sourceRow` is new; empty when it is not.
    QString whyNew(int sourceRow) const;
    std::shared_ptr<const VendorRegistry> vendors_;
};

// The order of the IP column: IPv4 addresses by their number (10.0.0.9 before
// 10.0.0.10), before any other text, which keeps the table's text order.
bool ipAddressLess(const QString& a, const QString& b);

// The order of the text columns: character by character ignoring case, with a
// run of digits compared as the number it spells (Camera 2 before Camera 10).
bool naturalLess(const QString& a, const QString& b);

// The order of the MAC Address column: addresses by their six octets, before
// any other text (empty last), which compares as text ignoring case.
bool macAddressLess(const QString& a, const QString& b);
