#include "table/DeviceEvents.h"

#include "table/TableWriters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QByteArray compact(const QJsonValue& value) {
    if (value.isObject()) return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    // A lone string: as the one element of an array, without the brackets.
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return array.mid(1, array.size() - 2);
}

bool sameTexts(const DeviceRow& a, const DeviceRow& b) {
    return a.ip == b.ip && a.hostName == b.hostName && a.macAddress == b.macAddress && a.extraInfo == b.extraInfo;
}

}  // namespace

QString deviceEventText(DeviceEvent event) {
    switch (event) {
    case DeviceEvent::Added: return QStringLiteral("added");
    case DeviceEvent::Updated: return QStringLiteral("updated");
    case DeviceEvent::Removed: return QStringLiteral("removed");
    case DeviceEvent::Gone: return QStringLiteral("gone");
    case DeviceEvent::Back: return QStringLiteral("back");
    }
    return {};
}

QByteArray eventLine(DeviceEvent event, const QDateTime& time, const WatchedDevice& device) {
    const QJsonObject object =
        heardDeviceJson(device.device.protocolIndex, device.device.row, device.interfaceAddress, device.lastSeen);
    // Written by hand so that the event comes first on the line.
    return "{\"event\":" + compact(deviceEventText(event)) + ",\"time\":" + compact(utcText(time)) +
           ",\"device\":" + compact(object) + "}\n";
}

TableWatch::TableWatch(const DeviceTable& table, Sources sources, Report report, QObject* parent)
    : QObject(parent), table_(table), sources_(std::move(sources)), report_(std::move(report)) {
    connect(&table, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { inserted(first, last); });
    // Positions ascending, each final once all are in: one at a time, in order.
    connect(&table, &DeviceTable::scatteredRowsInserted, this, [this](const QList<int>& positions) {
        for (const int position : positions) inserted(position, position);
    });
    connect(&table, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) { changed(topLeft.row(), bottomRight.row()); });
    connect(&table, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { aboutToRemove(first, last); });
    connect(&table, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex&, int first, int last) { removed(first, last); });
    connect(&table, &QAbstractItemModel::modelAboutToBeReset, this, [this] { aboutToReset(); });
    connect(&table, &QAbstractItemModel::modelReset, this, [this] { inserted(0, table_.count() - 1); });
    inserted(0, table.count() - 1);
}

WatchedDevice TableWatch::watched(const DeviceRow& row, const QDateTime& seen) const {
    return {{sources_.protocolOf(row), row}, sources_.interfaceOf(row), seen};
}

void TableWatch::inserted(int first, int last) {
    if (last < first) return;
    freshness_.insertRows(first, last - first + 1);
    const QDateTime now = sources_.now();
    for (int position = first; position <= last; ++position) {
        rows_.insert(rows_.begin() + position, watched(table_.rowAt(position), now));
        report_(DeviceEvent::Added, now, rows_[static_cast<std::size_t>(position)]);
    }
}

void TableWatch::changed(int first, int last) {
    for (int position = first; position <= last; ++position) {
        const DeviceRow& row = table_.rowAt(position);
        WatchedDevice& known = rows_[static_cast<std::size_t>(position)];
        const bool back = freshness_.heard(position);
        const bool updated = !sameTexts(known.device.row, row);
        const QDateTime now = sources_.now();
        WatchedDevice current = watched(row, now);
        if (updated && !back && sources_.textsChanged) sources_.textsChanged(known, current);
        known = std::move(current);
        if (back || updated) report_(back ? DeviceEvent::Back : DeviceEvent::Updated, now, known);
    }
}

void TableWatch::rowHeard(int position) { changed(position, position); }

void TableWatch::aboutToRemove(int first, int last) {
    const QDateTime now = sources_.now();
    for (int position = first; position <= last; ++position)
        report_(DeviceEvent::Removed, now, rows_[static_cast<std::size_t>(position)]);
}

void TableWatch::removed(int first, int last) {
    freshness_.removeRows(first, last - first + 1);
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
}

void TableWatch::aboutToReset() {
    if (!rows_.empty()) aboutToRemove(0, static_cast<int>(rows_.size()) - 1);
    freshness_.clear();
    rows_.clear();
}

void TableWatch::startRound() {
    const QDateTime now = sources_.now();
    for (int position : freshness_.startRound()) report_(DeviceEvent::Gone, now, rows_[static_cast<std::size_t>(position)]);
}
