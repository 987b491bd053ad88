/*
 * Device events are kept in a ring and shown as table rows, and chosen entries are written out as
 * JSON lines or CSV. append() only queues an event and arms a zero-interval timer; announce()
 * moves the queue into the ring between the model's begin and end calls. first_ and count_ map a
 * row to its ring slot, and entryAt() and data() read through them. The export functions take
 * entry pointers and touch no model state.
 */
#include "events/EventHistory.h"

#include "core/VisibleText.h"
#include "protocols/Catalogue.h"
#include "table/TableColumns.h"
#include "table/TableWriters.h"

#include <algorithm>

namespace {

// In the order of EventHistory::Column, since headerData() indexes it by section.
const char* const kCaptions[EventHistory::ColumnCount] = {"Time", "Event", "Protocol", "IP", "Host name", "Changed", "Site"};

}  // namespace

// A capacity below 1 becomes 1, because announce() takes slots modulo capacity_ and needs at least
// one kept entry for a valid insertion range.
EventHistory::EventHistory(int capacity, QObject* parent) : QAbstractTableModel(parent), capacity_(std::max(1, capacity)) {
    announceSoon_.setSingleShot(true);
    announceSoon_.setInterval(0);
    connect(&announceSoon_, &QTimer::timeout, this, &EventHistory::announce);
}

void EventHistory::append(const DeviceChange& change, const QString& site) {
    // The changed texts are built now because the stored copy loses its before row next. pending_
    // is not held to capacity_; announce() does the trimming.
    pending_.push_back({change, change.event == DeviceEvent::Updated ? changedTexts(change.before, change.device.device.row) : QString(), site});
    // An entry that cannot be shown keeps nothing of its update's old texts.
    pending_.back().change.before = {};
    if (!announceSoon_.isActive()) announceSoon_.start();
}

void EventHistory::announce() {
    announceSoon_.stop();
    if (pending_.empty()) return;
    const int arriving = static_cast<int>(pending_.size());
    // With capacity 5, 3 known and 4 arriving, overflow is 2: first_ moves from 0 to 2, count_
    // falls to 1, and the new entries take slots 3, 4, 0 and 1.
    const int overflow = std::max(0, count_ + arriving - capacity_);
    // What falls off the front: the oldest known entries, then, in a burst
    // larger than the ring, the oldest of the new ones.
    const int fromKnown = std::min(overflow, count_);
    if (fromKnown > 0) {
        beginRemoveRows({}, 0, fromKnown - 1);
        first_ = (first_ + fromKnown) % capacity_;
        count_ -= fromKnown;
        endRemoveRows();
    }
    // Above zero only when all known entries have gone: with capacity 3, 2 known and 5 arriving,
    // overflow is 4, so 2 new ones are skipped and 3 kept.
    const int skipped = overflow - fromKnown;
    const int kept = arriving - skipped;
    beginInsertRows({}, count_, count_ + kept - 1);
    for (int i = skipped; i < arriving; ++i) {
        const std::size_t slot = std::size_t((first_ + count_) % capacity_);
        // While the ring is still growing, a slot not yet in it equals ring_.size(), so
        // push_back() lands on it.
        if (slot < ring_.size()) ring_[slot] = std::move(pending_[std::size_t(i)]);
        else ring_.push_back(std::move(pending_[std::size_t(i)]));
        ++count_;
    }
    // Cleared before endInsertRows(), so an append() from a slot it calls starts a new batch
    // instead of being wiped.
    pending_.clear();
    endInsertRows();
    if (overflow > 0) {
        dropped_ += overflow;
        emit droppedChanged(dropped_);
    }
}

// The reference holds until the next announce(), which may overwrite the slot or reallocate ring_.
const HistoryEntry& EventHistory::entryAt(int row) const {
    Q_ASSERT(row >= 0 && row < count_);
    return ring_[std::size_t((first_ + row) % capacity_)];
}

int EventHistory::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : count_; }

int EventHistory::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

QVariant EventHistory::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= count_ || (role != Qt::DisplayRole && role != Qt::ToolTipRole)) return {};
    const HistoryEntry& entry = entryAt(index.row());
    const WatchedDevice& device = entry.change.device;
    if (role == Qt::ToolTipRole) {
        if (index.column() != TimeColumn) return {};
        return QStringLiteral("%1 (UTC %2)").arg(entry.change.time.toLocalTime().toString(Qt::ISODateWithMs),
                                                 utcText(entry.change.time));
    }
    switch (index.column()) {
    case TimeColumn: return entry.change.time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    case EventColumn: return deviceEventText(entry.change.event);
    case ProtocolColumn: return listedProtocolLabel(device.device.protocolIndex);
    case IPColumn: return escapeControlCharacters(device.device.row.ip);
    case HostNameColumn: return escapeControlCharacters(device.device.row.hostName);
    case ChangedColumn: return escapeControlCharacters(entry.changedText);
    case SiteColumn: return escapeControlCharacters(entry.site);
    default: return {};
    }
}

QVariant EventHistory::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= ColumnCount) return {};
    return QLatin1String(kCaptions[section]);
}

QString changedTexts(const DeviceRow& before, const DeviceRow& after) {
    QStringList changes;
    for (const DeviceField& field : kDeviceFields)
        if (before.*field.text != after.*field.text)
            changes << QStringLiteral("%1: %2 \u2192 %3").arg(QLatin1String(field.caption), before.*field.text, after.*field.text);
    return changes.join(QStringLiteral("; "));
}

QByteArray historyJsonLines(const std::vector<const HistoryEntry*>& entries) {
    QByteArray lines;
    for (const HistoryEntry* entry : entries) lines += eventLine(entry->change);
    return lines;
}

QString historyCsv(const std::vector<const HistoryEntry*>& entries, CsvCells cells) {
    QStringList header{QStringLiteral("Time"), QStringLiteral("Event"), QLatin1String(kProtocolCaption)};
    for (const DeviceField& field : kDeviceFields) header << QLatin1String(field.caption);
    header << QStringLiteral("Changed") << QStringLiteral("Site") << QLatin1String(kInterfaceCaption)
           << QLatin1String(kLastSeenCaption);
    QString text = csvRecord(header);
    for (const HistoryEntry* entry : entries) {
        const WatchedDevice& device = entry->change.device;
        // Same order as the header. Unlike data(), this passes the texts on without
        // escapeControlCharacters().
        QStringList fields{utcText(entry->change.time), deviceEventText(entry->change.event),
                           listedProtocolLabel(device.device.protocolIndex)};
        for (const DeviceField& field : kDeviceFields) fields << device.device.row.*field.text;
        fields << entry->changedText << entry->site << device.interfaceAddress << utcText(device.lastSeen);
        text += csvRecord(fields, cells);
    }
    return text;
}
