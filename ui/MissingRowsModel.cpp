#include "ui/MissingRowsModel.h"

#include "protocols/Catalogue.h"
#include "table/DeviceTable.h"
#include "table/TableColumns.h"

namespace {

bool sameRows(const std::vector<DeviceRow>& rows, const std::vector<ListedDevice>& devices) {
    if (rows.size() != devices.size()) return false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const DeviceRow& a = rows[i];
        const DeviceRow& b = devices[i].row;
        if (a.protocol != devices[i].protocolIndex || a.ip != b.ip || a.hostName != b.hostName ||
            a.macAddress != b.macAddress || a.extraInfo != b.extraInfo)
            return false;
    }
    return true;
}

}  // namespace

void MissingRowsModel::setDevices(const std::vector<ListedDevice>& devices) {
    if (sameRows(rows_, devices)) return;
    // Removed and inserted rather than reset: a reset would reach the views
    // through the list's proxy as a reset of every row, the table's too.
    if (!rows_.empty()) {
        beginRemoveRows({}, 0, int(rows_.size()) - 1);
        rows_.clear();
        endRemoveRows();
    }
    if (devices.empty()) return;
    beginInsertRows({}, 0, int(devices.size()) - 1);
    for (const ListedDevice& device : devices) {
        DeviceRow row{device.row.ip, device.row.hostName, device.row.macAddress, device.row.extraInfo};
        row.protocol = device.protocolIndex;
        rows_.push_back(std::move(row));
    }
    endInsertRows();
}

int MissingRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int MissingRowsModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : DeviceTable::ColumnCount;
}

QVariant MissingRowsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const DeviceRow& row = rows_[std::size_t(index.row())];
    if (role == Qt::ToolTipRole) return QLatin1String(kMissingToolTip);
    if (role != Qt::DisplayRole) return {};
    if (index.column() < int(kDeviceFields.size())) return row.*kDeviceFields[std::size_t(index.column())].text;
    if (index.column() == DeviceTable::ProtocolColumn) return listedProtocolLabel(row.protocol);
    return {};
}
