#pragma once
// The latest events of the device table, oldest first, as a table model: a
// ring of at most `capacity` entries, the oldest dropped (and counted) to make
// room. Events appended in one turn of the event loop reach the views at
// once, as one insertion (and one removal of what fell off the front), so a
// burst of thousands of rows costs the views two signals a turn.

#include "events/DeviceEvents.h"
#include "table/Csv.h"

#include <QAbstractTableModel>
#include <QTimer>

#include <vector>

struct HistoryEntry {
    DeviceChange change;
    QString changedText;  // "Host name: A → B", for an update
    QString site;         // the site a remote row comes from; empty for a local row
};

class EventHistory : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { TimeColumn, EventColumn, ProtocolColumn, IPColumn, HostNameColumn, ChangedColumn, SiteColumn, ColumnCount };
    static constexpr int kDefaultCapacity = 100'000;

    explicit EventHistory(int capacity = kDefaultCapacity, QObject* parent = nullptr);

    // Appends `change`; the views hear of it at announce(), which the next
    // turn of the event loop calls when nobody did before.
    void append(const DeviceChange& change, const QString& site = {});
    void announce();

    int capacity() const { return capacity_; }
    // The events dropped from the front since the start.
    qint64 dropped() const { return dropped_; }
    // The entry the views know as `row`, oldest first.
    const HistoryEntry& entryAt(int row) const;

    // QAbstractItemModel
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

signals:
    // After announce() dropped entries from the front.
    void droppedChanged(qint64 dropped);

private:
    int capacity_;
    std::vector<HistoryEntry> ring_;  // grows to capacity_, then wraps
    int first_ = 0;                   // the ring's slot of the oldest entry the views know
    int count_ = 0;                   // the entries the views know
    std::vector<HistoryEntry> pending_;
    qint64 dropped_ = 0;
    QTimer announceSoon_;
};

// "Host name: Stage A → Stage B; Extra Info: Firm: 1 → Firm: 2": the texts an
// update changed.
QString changedTexts(const DeviceRow& before, const DeviceRow& after);

// The entries as --watch writes them, one JSON line each.
QByteArray historyJsonLines(const std::vector<const HistoryEntry*>& entries);
// RFC 4180, with a header row: the time (UTC), event, protocol, the device's
// texts, what changed, site, interface and when the device was last heard.
QString historyCsv(const std::vector<const HistoryEntry*>& entries, CsvCells cells);
