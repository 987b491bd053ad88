// The device table's remote rows: rows another site's scanner reported, kept
// beside this computer's own and changed only through these calls.
#include "table/DeviceTable.h"

int DeviceTable::addRemoteRow(DeviceRow row) {
    if (row.site.isEmpty()) return -1;
    const int position = insertRow(std::move(row));
    if (position >= 0) ++remoteRows_;
    return position;
}

int DeviceTable::findRemoteRow(const DeviceRow& wanted) const {
    const int first = findRowByIP(wanted.ip);
    if (first < 0 || wanted.site.isEmpty()) return -1;
    for (std::size_t r = std::size_t(first); r < index_.size(); ++r) {
        const DeviceRow& row = index_.rowAt(r);
        if (row.ip != wanted.ip) break;
        if (row.site == wanted.site && row.protocol == wanted.protocol && row.hostName == wanted.hostName &&
            row.macAddress == wanted.macAddress && row.extraInfo == wanted.extraInfo)
            return static_cast<int>(r);
    }
    return -1;
}

void DeviceTable::replaceRemoteRow(int position, DeviceRow texts) {
    announceHeldRows();
    DeviceRow& row = slot(position);
    if (row.site.isEmpty() || row.ip != texts.ip || row.protocol != texts.protocol || row.site != texts.site) return;
    row = std::move(texts);
    emit dataChanged(createIndex(position, 0), createIndex(position, ColumnCount - 1),
                     {Qt::DisplayRole, Qt::ToolTipRole, StaleRole});
}

QVariant DeviceTable::toolTip(const DeviceRow& row) const {
    QString text = heardText(row);
    if (!row.site.isEmpty()) {
        text = row.lastSeenMSecs != 0 ? text + QStringLiteral(" by ") + row.site : QStringLiteral("Listed by ") + row.site;
        if (row.stale && staleNote_) text += u'\n' + staleNote_(row);
    }
    return text.isEmpty() ? QVariant() : QVariant(text);
}

void DeviceTable::removeRemoteRows() {
    if (remoteRows_ == 0) return;
    beginResetModel();
    keepRows(/*remote=*/false);
    endResetModel();
}

void DeviceTable::keepRows(bool remote) {
    held_.forget();
    QList<DeviceRow> kept;
    kept.reserve(remote ? remoteRows_ : count() - remoteRows_);
    // Keyed rows are this computer's: they keep their keys in their new slots.
    KeyedRows keyedKept;
    if (remote ? remoteRows_ > 0 : remoteRows_ < count())
        for (std::size_t position = 0; position < index_.size(); ++position) {
            const std::uint32_t s = index_.slotAt(position);
            if (DeviceRow& row = slots_[s]; row.site.isEmpty() != remote) {
                if (const auto key = keyed_.keyOfSlot(s)) keyedKept.insert(key->first, key->second, std::uint32_t(kept.size()));
                kept.push_back(std::move(row));
            }
        }
    keyed_ = std::move(keyedKept);
    slots_ = std::move(kept);
    freeSlots_.clear();
    index_.clear();
    // In display order already: each row goes at the end.
    for (std::uint32_t s = 0; s < std::uint32_t(slots_.size()); ++s) index_.insert(s, s, RowIndex::sortKey(slots_[s].ip));
    remoteRows_ = remote ? int(slots_.size()) : 0;
}
