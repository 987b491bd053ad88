/*
 * Keeps device rows in slots_ and their display order in order_, a list of slot numbers sorted by
 * ipTextLess. Lookups and adds search order_ by bisection, and views reach a row through its
 * position there. Deleted slots wait in freeSlots_ for the next add, so the slot numbers of other
 * rows never shift. Each change to order_ is bracketed by the model's begin and end calls, which
 * attached views rely on.
 */
#include "scan/DeviceTable.h"

#include <algorithm>

namespace {

// Sort class of a character: punctuation and symbols, then digits, then letters.
int characterClass(QChar c) {
    if (c.isDigit()) return 1;
    if (c.isLetter()) return 2;
    return 0;
}

}  // namespace

bool ipTextLess(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ca = a[i];
        const QChar cb = b[i];
        if (ca == cb) continue;
        const int classA = characterClass(ca);
        const int classB = characterClass(cb);
        if (classA != classB) return classA < classB;
        const char16_t foldedA = ca.toCaseFolded().unicode();
        const char16_t foldedB = cb.toCaseFolded().unicode();
        if (foldedA != foldedB) return foldedA < foldedB;
        // Same letter in another case: lower case first.
        if (ca.isLower() != cb.isLower()) return ca.isLower();
        // Last resort for two different characters that fold alike and agree in isLower; without
        // it they would compare equal and break the total order.
        return ca.unicode() < cb.unicode();
    }
    return a.size() < b.size();
}

DeviceTable::DeviceTable(QObject* parent) : QAbstractTableModel(parent) {}

void DeviceTable::Clear() {
    beginResetModel();
    slots_.clear();
    // Must be emptied together with slots_, or a later AddRow would write to a slot number that no
    // longer exists.
    freeSlots_.clear();
    order_.clear();
    endResetModel();
}

// A position out of range, negative included, makes at() throw. The reference points into slots_,
// so an AddRow that grows the vector invalidates it.
const DeviceRow& DeviceTable::RowAt(int position) const {
    return slots_[order_.at(static_cast<std::size_t>(position))];
}

int DeviceTable::FindRowByIP(const QString& ip) const {
    const auto it = std::lower_bound(order_.begin(), order_.end(), ip, [this](std::uint32_t s, const QString& key) {
        return ipTextLess(slots_[s].ip, key);
    });
    // The bisection gives only the place where the text would stand, so the row found there must
    // still be compared.
    if (it == order_.end() || slots_[*it].ip != ip) return -1;
    return static_cast<int>(it - order_.begin());
}

int DeviceTable::AddRow(const QString& ip, const QString& hostName, const QString& macAddress,
                        const QString& extraInfo) {
    // The upper bound puts a row with an already listed IP after its equals, so duplicates keep
    // the order they were added in.
    const auto it = std::upper_bound(order_.begin(), order_.end(), ip, [this](const QString& key, std::uint32_t s) {
        return ipTextLess(key, slots_[s].ip);
    });
    const int position = static_cast<int>(it - order_.begin());

    std::uint32_t s;
    if (!freeSlots_.empty()) {
        s = freeSlots_.back();
        freeSlots_.pop_back();
        slots_[s] = DeviceRow{ip, hostName, macAddress, extraInfo};
    } else {
        s = static_cast<std::uint32_t>(slots_.size());
        slots_.push_back(DeviceRow{ip, hostName, macAddress, extraInfo});
    }
    // The slot is filled by now, but order_, which RowCount reads, must not grow before this call.
    beginInsertRows({}, position, position);
    order_.insert(order_.begin() + position, s);
    endInsertRows();
    return position;
}

// The IP can't be changed here, since it decides the row's place in order_. The position is not
// checked and must be a listed one.
void DeviceTable::UpdateRow(int position, const QString& hostName, const QString& macAddress,
                            const QString& extraInfo) {
    DeviceRow& row = slot(position);
    row.hostName = hostName;
    row.macAddress = macAddress;
    row.extraInfo = extraInfo;
    emit dataChanged(index(position, HostNameColumn), index(position, ExtraInfoColumn));
}

void DeviceTable::DeleteRow(int position) {
    beginRemoveRows({}, position, position);
    const std::uint32_t s = order_[static_cast<std::size_t>(position)];
    order_.erase(order_.begin() + position);
    // Releases the texts at once; the slot itself stays, because order_ refers to the others by
    // number.
    slots_[s] = DeviceRow{};
    freeSlots_.push_back(s);
    endRemoveRows();
}

bool DeviceTable::IsOwnAddress(const QString& peerIP) const {
    if (!localAddress_) return false;
    const QString local = localAddress_();
    // An empty local address matches nothing, not even an empty peer.
    return !local.isEmpty() && peerIP == local;
}

int DeviceTable::rowCount(const QModelIndex& parent) const {
    // The rows of a table have no children, so a valid parent gets 0.
    return parent.isValid() ? 0 : RowCount();
}

int DeviceTable::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant DeviceTable::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= RowCount() || role != Qt::DisplayRole) return {};
    const DeviceRow& row = RowAt(index.row());
    switch (index.column()) {
    case IPColumn: return row.ip;
    case HostNameColumn: return row.hostName;
    case MacAddressColumn: return row.macAddress;
    case ExtraInfoColumn: return row.extraInfo;
    default: return {};
    }
}

QVariant DeviceTable::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
    case IPColumn: return QStringLiteral("IP");
    case HostNameColumn: return QStringLiteral("Host name");
    case MacAddressColumn: return QStringLiteral("MAC Address");
    case ExtraInfoColumn: return QStringLiteral("Extra Info");
    default: return {};
    }
}
