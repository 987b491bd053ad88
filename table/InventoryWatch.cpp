#include "table/InventoryWatch.h"

#include "table/DeviceTable.h"

InventoryWatch::InventoryWatch(const DeviceTable& table, std::function<int(const DeviceRow&)> protocolOf,
                               QObject* parent)
    : QObject(parent), table_(table), protocolOf_(std::move(protocolOf)) {
    checkTimer_.setSingleShot(true);
    checkTimer_.setInterval(kCheckDelayMs);
    connect(&checkTimer_, &QTimer::timeout, this, &InventoryWatch::check);
    settleTimer_.setSingleShot(true);
    settleTimer_.setInterval(kSettleMs);
    connect(&settleTimer_, &QTimer::timeout, this, &InventoryWatch::settle);
    connect(&table, &QAbstractItemModel::rowsInserted, this, &InventoryWatch::scheduleCheck);
    connect(&table, &QAbstractItemModel::rowsRemoved, this, &InventoryWatch::scheduleCheck);
    connect(&table, &QAbstractItemModel::dataChanged, this, &InventoryWatch::scheduleCheck);
    connect(&table, &QAbstractItemModel::layoutChanged, this, &InventoryWatch::scheduleCheck);
    // A new scan: what it finds first is the list filling, not news.
    connect(&table, &QAbstractItemModel::modelReset, this, [this] {
        unsettle();
        scheduleCheck();
    });
}

void InventoryWatch::setInventory(std::vector<ExpectedDevice> devices) {
    expected_ = std::move(devices);
    active_ = true;
    present_.assign(expected_.size(), false);
    newKeys_.clear();
    unsettle();
    check();
}

void InventoryWatch::clearInventory() {
    active_ = false;
    expected_.clear();
    present_.clear();
    newKeys_.clear();
    missing_.clear();
    summary_ = {};
    checkTimer_.stop();
    settleTimer_.stop();
    settled_ = false;
    emit checked();
}

void InventoryWatch::scheduleCheck() {
    // Not restarted: a long burst is still checked every kCheckDelayMs.
    if (active_ && !checkTimer_.isActive()) checkTimer_.start();
}

void InventoryWatch::unsettle() {
    settled_ = false;
    if (active_) settleTimer_.start();
}

void InventoryWatch::settle() {
    settleTimer_.stop();
    check();
    settled_ = active_;
}

QString InventoryWatch::rowKey(const DeviceRow& row) const {
    return QStringLiteral("%1\x1f%2\x1f%3\x1f%4\x1f%5")
        .arg(protocolOf_(row))
        .arg(row.ip, row.hostName, row.macAddress, row.extraInfo);
}

bool InventoryWatch::isNotInInventory(const DeviceRow& row) const {
    return active_ && !newKeys_.isEmpty() && newKeys_.contains(rowKey(row));
}

void InventoryWatch::check() {
    checkTimer_.stop();
    if (!active_) return;
    const int rows = table_.count();
    std::vector<ListedDevice> found;
    std::vector<bool> gone;
    found.reserve(std::size_t(rows));
    gone.reserve(std::size_t(rows));
    for (int position = 0; position < rows; ++position) {
        const DeviceRow& row = table_.rowAt(position);
        found.push_back({protocolOf_(row), row});
        gone.push_back(table_.isGone(position));
    }
    const InventoryMatch match = matchInventory(expected_, found);

    std::vector<int> expectedOf(found.size(), -1);
    for (std::size_t e = 0; e < expected_.size(); ++e)
        if (match.foundOf[e] >= 0) expectedOf[std::size_t(match.foundOf[e])] = int(e);

    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<InventoryNotice> notices;
    std::vector<bool> present(expected_.size(), false);
    QSet<QString> newKeys;
    InventorySummary summary{.expected = int(expected_.size())};
    for (std::size_t f = 0; f < found.size(); ++f) {
        const int e = expectedOf[f];
        if (e >= 0) {
            present[std::size_t(e)] = !gone[f];
            if (present[std::size_t(e)] != present_[std::size_t(e)])
                notices.push_back({present[std::size_t(e)] ? InventoryEvent::CameBack : InventoryEvent::WentMissing,
                                   found[f], now});
            continue;
        }
        if (gone[f]) continue;
        ++summary.notInInventory;
        const QString key = rowKey(found[f].row);
        if (!newKeys_.contains(key)) notices.push_back({InventoryEvent::NotInInventory, found[f], now});
        newKeys.insert(key);
    }
    missing_.clear();
    for (std::size_t e = 0; e < expected_.size(); ++e) {
        if (present[e]) ++summary.present;
        if (match.foundOf[e] >= 0) continue;
        const ListedDevice expected{expected_[e].protocolIndex, expected_[e].row};
        if (present_[e]) notices.push_back({InventoryEvent::WentMissing, expected, now});
        missing_.push_back(expected);
    }
    summary.missing = summary.expected - summary.present;
    present_ = std::move(present);
    newKeys_ = std::move(newKeys);
    summary_ = summary;
    emit checked();
    if (settled_ && !notices.isEmpty()) emit noticed(notices);
}
