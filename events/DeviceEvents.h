#pragma once
// The device table as a stream of events, one JSON object a line: a row
// added, updated or removed, and, counted in rounds of probes, gone when it
// stopped answering and back when it answers again. The command-line
// scanner's --watch and the window's history write the same lines.

#include "table/DeviceTable.h"
#include "table/FreshnessTracker.h"
#include "table/ListedDevice.h"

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

// One change of a device as the watch reports it.
struct DeviceChange {
    DeviceEvent event = DeviceEvent::Added;
    QDateTime time;
    WatchedDevice device;  // as it is after the change (before it, for a removal)
    DeviceRow before;      // an update's texts before it; empty for every other event
};

inline QByteArray eventLine(const DeviceChange& change) { return eventLine(change.event, change.time, change.device); }

// Follows a device table through its model signals and reports every change
// of a row as an event. An update that leaves the four texts as they were is
// no event; it only makes the row fresh again. A change of what the table
// shows of a row beyond its texts (greyed, marked) is neither.
class TableWatch : public QObject {
    Q_OBJECT
public:
    struct Sources {
        std::function<int(const DeviceRow&)> protocolOf;
        std::function<QString(const DeviceRow&)> interfaceOf;
        std::function<QDateTime()> now = [] { return QDateTime::currentDateTimeUtc(); };
        // Whether emptying the table (a new scan in the window) reports each
        // row as removed.
        bool reportClear = true;
        int roundsBeforeGone = SilentRounds::kDefaultRoundsBeforeGone;
    };
    using Report = std::function<void(const DeviceChange&)>;

    TableWatch(const DeviceTable& table, Sources sources, Report report, QObject* parent = nullptr);

    // Ends a round of probes; rows not heard for roundsBeforeGone whole rounds
    // (and, for a device that announces itself, as many of its intervals) are gone.
    void startRound();
    // A datagram confirmed the row at `position` without changing it.
    void rowHeard(int position);
    // Counts rounds anew with another number before a row is gone, as the
    // table does; no row is gone then.
    void setRoundsBeforeGone(int rounds);

    const FreshnessTracker& freshness() const { return freshness_; }

private:
    void inserted(int first, int last);
    void insertedAt(const QList<int>& positions);
    void changed(int first, int last);
    void report(DeviceEvent event, const QDateTime& time, const WatchedDevice& device, DeviceRow before = {});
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
