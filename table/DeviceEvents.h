#pragma once
// The device table as a stream of events, one JSON object a line: a row
// added, updated or removed, and, counted in rounds of probes, gone when it
// stopped answering and back when it answers again.

#include "table/DeviceTable.h"
#include "table/FreshnessTracker.h"
#include "table/TableWriters.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <vector>

enum class DeviceEvent { Added, Updated, Removed, Gone, Back };

// "added", "updated", "removed", "gone" or "back".
QString deviceEventText(DeviceEvent event);

struct WatchedDevice {
    ListedDevice device;
    QString interfaceAddress;  // the host's address the device is heard through; empty when unknown
    QDateTime lastSeen;        // the last datagram that added, updated or confirmed the row
};

// {"event": "added", "time": "2026-12-16T07:15:00.250Z", "device": {the JSON
// format's device, with "interface" and "lastSeen"}} on one line, ending with
// a line feed. Times are ISO 8601 in UTC, to the millisecond.
QByteArray eventLine(DeviceEvent event, const QDateTime& time, const WatchedDevice& device);

// Follows a device table through its model signals and reports every change
// of a row as an event. An update that leaves the four texts as they were is
// no event; it only makes the row fresh again.
class TableWatch : public QObject {
    Q_OBJECT
public:
    struct Sources {
        std::function<int(const DeviceRow&)> protocolOf;
        std::function<QString(const DeviceRow&)> interfaceOf;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        // Optional: a row's texts are about to be reported changed (Updated),
        // with the row as last reported and as it is now.
        std::function<void(const WatchedDevice& before, const WatchedDevice& after)> textsChanged{};
    };
    using Report = std::function<void(DeviceEvent, const QDateTime& time, const WatchedDevice&)>;

    TableWatch(const DeviceTable& table, Sources sources, Report report, QObject* parent = nullptr);

    // Ends a round of probes; rows not heard for three whole rounds are gone.
    void startRound();
    // A datagram confirmed the row at `position` without changing it.
    void rowHeard(int position);

    const FreshnessTracker& freshness() const { return freshness_; }

private:
    void inserted(int first, int last);
    void changed(int first, int last);
    void aboutToRemove(int first, int last);
    void removed(int first, int last);
    void aboutToReset();
    WatchedDevice watched(const DeviceRow& row, const QDateTime& seen) const;

    const DeviceTable& table_;
    Sources sources_;
    Report report_;
    FreshnessTracker freshness_;
    std::vector<WatchedDevice> rows_;  // as last reported, in the table's order
};
