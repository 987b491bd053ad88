/*
 * Carries device changes from a SiteDirectory into the DeviceTable in two steps. Directory signals
 * and the constructor's first pass go through take, which records the latest wish per device id
 * and starts a timer. The timer runs applySlice, which works through the queue and lets applyOne
 * change the table. wanted_ and order_ hold what is waiting, shown_ what the table last accepted.
 */
#include "ui/RemoteRows.h"

#include "table/DeviceTable.h"

#include <QTimeZone>

RemoteRows::RemoteRows(DeviceTable& table, SiteDirectory& directory, QObject* parent)
    : QObject(parent), table_(table), directory_(directory) {
    // Each start gives one slice on a later turn of the event loop; applySlice starts the timer
    // again itself while ids are left.
    slice_.setSingleShot(true);
    slice_.setInterval(0);
    connect(&slice_, &QTimer::timeout, this, &RemoteRows::applySlice);
    connect(&directory, &SiteDirectory::deviceAdded, this, [this](const RemoteDevice& d) { take(d, true); });
    connect(&directory, &SiteDirectory::deviceChanged, this, [this](const RemoteDevice& d) { take(d, true); });
    connect(&directory, &SiteDirectory::deviceRemoved, this, [this](const RemoteDevice& d) { take(d, false); });
    table_.setStaleNote([this](const DeviceRow& row) { return staleNote(row); });
    for (const RemoteDevice& device : directory.devices()) take(device, true);
}

RemoteRows::~RemoteRows() {
    // The callback captures this, so it is taken back before the object goes.
    table_.setStaleNote({});
    table_.removeRemoteRows();
}

DeviceRow RemoteRows::rowOf(const RemoteDevice& device) {
    DeviceRow row = device.row;
    row.site = siteText(device.site, device.agent);
    row.stale = device.stale;
    return row;
}

void RemoteRows::take(const RemoteDevice& device, bool present) {
    const QString id = device.id();
    std::optional<DeviceRow> row;
    if (present) {
        row = rowOf(device);
        if (!agentOfSite_.contains(row->site)) agentOfSite_.insert(row->site, {device.site, device.agent});
        // A site's first device starts from 0; later ones can only raise the mark, and a removal
        // leaves it alone.
        qint64& newest = newestSeen_[row->site];
        newest = std::max(newest, row->lastSeenMSecs);
    }
    // An id still waiting keeps its place and only its row is replaced, so order_ lists it once. A
    // new device added and then removed before its slice reaches applyOne as a single removal with
    // nothing shown.
    if (const auto place = wanted_.find(id); place != wanted_.end()) {
        *place = std::move(row);
    } else {
        wanted_.insert(id, std::move(row));
        order_.push_back(id);
    }
    if (!slice_.isActive()) slice_.start();
}

void RemoteRows::applySlice() {
    QElapsedTimer clock;
    clock.start();
    table_.holdInsertions();
    // The clock is read every few rows: a row costs microseconds.
    constexpr std::size_t kRowsPerLook = 64;
    while (next_ < order_.size()) {
        const std::size_t end = std::min(order_.size(), next_ + kRowsPerLook);
        for (; next_ < end; ++next_) {
            const auto found = wanted_.constFind(order_[next_]);
            applyOne(found.key(), found.value());
            wanted_.erase(found);
        }
        // Checked after a batch, so even a slow slice makes progress: with 200 ids waiting and the
        // budget spent in the first batch, next_ stops at 64 and 136 stay pending.
        if (clock.elapsed() >= kSliceBudgetMs) break;
    }
    table_.announceInsertions();
    if (next_ == order_.size()) {
        order_.clear();
        next_ = 0;
    } else {
        slice_.start();
    }
    emit applied();
}

void RemoteRows::applyOne(const QString& id, const std::optional<DeviceRow>& wanted) {
    const auto shown = shown_.find(id);
    const int position = shown == shown_.end() ? -1 : table_.findRemoteRow(*shown);
    if (!wanted) {
        if (position >= 0) table_.deleteRow(position);
        if (shown != shown_.end()) shown_.erase(shown);
        return;
    }
    if (position >= 0 && shown->ip == wanted->ip && shown->protocol == wanted->protocol) {
        table_.replaceRemoteRow(position, *wanted);
        *shown = *wanted;
        return;
    }
    if (position >= 0) table_.deleteRow(position);
    // A row the table's bound keeps out is not shown; it is tried again with its next change.
    if (table_.addRemoteRow(*wanted) >= 0) shown_.insert(id, *wanted);
    else if (shown != shown_.end()) shown_.erase(shown);
}

QString RemoteRows::staleNote(const DeviceRow& row) const {
    const auto names = agentOfSite_.constFind(row.site);
    const SiteAgent* agent = names == agentOfSite_.cend() ? nullptr : directory_.agent(names->first, names->second);
    QDateTime heard = agent ? agent->lastHeard : QDateTime();
    // Known only from the broker's retained messages: the newest time the agent heard one of its devices.
    if (!heard.isValid() && newestSeen_.value(row.site) != 0)
        heard = QDateTime::fromMSecsSinceEpoch(newestSeen_.value(row.site), QTimeZone::utc());
    QString text = heard.isValid()
                       ? QStringLiteral("Stale: its agent was last heard %1")
                             .arg(heard.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")))
                       : QStringLiteral("Stale: its agent has not been heard");
    // An offline agent is named as the cause first; the broker's state is mentioned only when that
    // does not apply.
    if (agent && !agent->online)
        text += agent->status.reason == kReasonStopped ? QStringLiteral(" (offline: stopped)")
                                                       : QStringLiteral(" (offline: connection lost)");
    else if (directory_.brokerState() != SiteDirectory::BrokerState::Connected)
        text += QStringLiteral(" (the broker is not connected)");
    return text;
}
