#pragma once
// The devices of every site as rows of the window's device table: what a
// SiteDirectory holds, added, changed and removed as remote rows (see
// DeviceTable::addRemoteRow), each with its site ("site / agent") and
// greyed while stale. The directory says a connection's retained state
// (thousands of devices) at once, one signal each: the changes are gathered
// and applied a slice per turn of the event loop, each slice within
// kSliceBudgetMs, its new rows announced to the views in one go, so the
// window keeps answering while a big plant comes in. Changes to one device
// before it is applied come to one.

#include "sites/SiteDirectory.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>

#include <optional>
#include <vector>

class DeviceTable;

class RemoteRows : public QObject {
    Q_OBJECT
public:
    static constexpr int kSliceBudgetMs = 6;

    RemoteRows(DeviceTable& table, SiteDirectory& directory, QObject* parent = nullptr);
    // Takes its rows out of the table.
    ~RemoteRows() override;

    // Changes not yet in the table.
    int pending() const { return static_cast<int>(order_.size() - next_); }
    // The Site column's text of a device: "site / agent".
    static QString siteText(const QString& site, const QString& agent) { return site + QStringLiteral(" / ") + agent; }
    static DeviceRow rowOf(const RemoteDevice& device);
    // "Stale: its agent was last heard 2027-01-01 18:02:11 (offline: connection lost)".
    QString staleNote(const DeviceRow& row) const;

signals:
    // A slice was applied (pending() may be 0).
    void applied();

private:
    void take(const RemoteDevice& device, bool present);
    void applySlice();
    void applyOne(const QString& id, const std::optional<DeviceRow>& wanted);

    DeviceTable& table_;
    SiteDirectory& directory_;
    QHash<QString, DeviceRow> shown_;                  // by device id: the row as the table holds it
    QHash<QString, std::optional<DeviceRow>> wanted_;  // by device id: the latest change not applied; none: removed
    std::vector<QString> order_;                       // ids of wanted_, in the order they came
    std::size_t next_ = 0;
    QHash<QString, std::pair<QString, QString>> agentOfSite_;  // site text -> (site, agent)
    QHash<QString, qint64> newestSeen_;                          // site text -> newest lastSeen of its devices
    QTimer slice_;
};
