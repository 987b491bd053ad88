#include "events/DeviceEvents.h"

#include "table/MergedAt.h"
#include "table/TableWriters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <utility>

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
    : QObject(parent), table_(table), sources_(std::move(sources)), report_(std::move(report)),
      freshness_(sources_.roundsBeforeGone) {
    connect(&table, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { inserted(first, last); });
    connect(&table, &DeviceTable::scatteredRowsInserted, this, &TableWatch::insertedAt);
    connect(&table, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight, const QList<int>& roles) {
                if (roles.isEmpty() || roles.contains(Qt::DisplayRole)) changed(topLeft.row(), bottomRight.row());
            });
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
        const DeviceRow& row = table_.rowAt(position);
        freshness_.heard(position, now.toMSecsSinceEpoch(), row.announceIntervalMSecs);
        rows_.insert(rows_.begin() + position, watched(row, now));
        report(DeviceEvent::Added, now, rows_[static_cast<std::size_t>(position)]);
    }
}

void TableWatch::insertedAt(const QList<int>& positions) {
    // Positions ascending, each final once all are in: merged in one pass.
    freshness_.insertRowsAt(positions);
    const QDateTime now = sources_.now();
    rows_ = mergedAt(std::move(rows_), positions, [&](int position) { return watched(table_.rowAt(position), now); });
    for (const int position : positions)
        freshness_.heard(position, now.toMSecsSinceEpoch(), table_.rowAt(position).announceIntervalMSecs);
    for (const int position : positions) report(DeviceEvent::Added, now, rows_[static_cast<std::size_t>(position)]);
}

void TableWatch::changed(int first, int last) {
    for (int position = first; position <= last; ++position) {
        const DeviceRow& row = table_.rowAt(position);
        WatchedDevice& known = rows_[static_cast<std::size_t>(position)];
        const QDateTime now = sources_.now();
        const bool back = freshness_.heard(position, now.toMSecsSinceEpoch(), row.announceIntervalMSecs);
        const bool updated = !sameTexts(known.device.row, row);
        DeviceRow before = updated && !back ? std::exchange(known.device.row, {}) : DeviceRow{};
        known = watched(row, now);
        if (back || updated) report(back ? DeviceEvent::Back : DeviceEvent::Updated, now, known, std::move(before));
    }
}

void TableWatch::rowHeard(int position) { changed(position, position); }

void TableWatch::aboutToRemove(int first, int last) {
    const QDateTime now = sources_.now();
    for (int position = first; position <= last; ++position)
        report(DeviceEvent::Removed, now, rows_[static_cast<std::size_t>(position)]);
}

void TableWatch::removed(int first, int last) {
    freshness_.removeRows(first, last - first + 1);
    rows_.erase(rows_.begin() + first, rows_.begin() + last + 1);
}

void TableWatch::aboutToReset() {
    if (sources_.reportClear && !rows_.empty()) aboutToRemove(0, static_cast<int>(rows_.size()) - 1);
    freshness_.clear();
    rows_.clear();
}

void TableWatch::startRound() {
    const QDateTime now = sources_.now();
    for (int position : freshness_.startRound(now.toMSecsSinceEpoch())) report(DeviceEvent::Gone, now, rows_[static_cast<std::size_t>(position)]);
}

void TableWatch::setRoundsBeforeGone(int rounds) {
    freshness_ = FreshnessTracker(rounds);
    freshness_.insertRows(0, static_cast<int>(rows_.size()));
}

void TableWatch::report(DeviceEvent event, const QDateTime& time, const WatchedDevice& device, DeviceRow before) {
    report_(DeviceChange{event, time, device, std::move(before)});
}
