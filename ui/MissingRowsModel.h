#pragma once
// The expected devices of an inventory that no row of the device table
// matches, as rows of the list after the table's own. They live here, not in
// the table: the table holds what the network said, with its own rules of
// which answer makes, updates or removes which row; a missing device is the
// inventory's word alone and goes as soon as a row matches it.

#include "table/ListedDevice.h"

#include <QAbstractTableModel>

#include <vector>

class MissingRowsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // The rows become `devices`; the views hear of it only when they differ.
    void setDevices(const std::vector<ListedDevice>& devices);
    // A missing device as a row: its texts and its protocol, never heard.
    const DeviceRow& rowAt(int row) const { return rows_[std::size_t(row)]; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    // The texts as the table shows a row; every cell's tooltip says it is missing.
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    std::vector<DeviceRow> rows_;
};

// The tooltip of a missing row's cells.
inline constexpr char kMissingToolTip[] = "missing: in the inventory, not heard since the scan started";
