#pragma once
// The device table written out for other programs: RFC 4180 CSV and JSON.
// Pure functions of the rows, shared by the window's export and the
// command-line scanner, so both write the same shapes. TableReader reads the
// CSV back, by the same captions and quoting (Csv.h).

#include "table/Csv.h"
#include "table/ListedDevice.h"
#include "table/RowState.h"

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <variant>
#include <vector>

#include "protocols/Protocol.h"

// Columns a list adds after its own (a list of every site's devices adds
// "Site", "Agent" and "Stale"): their captions and each row's cells by its
// position, and the JSON members each device gains.
// A member a list adds to each device, as a text or a truth value: cheaper
// than a QJsonObject for every row of a long list.
struct PlainMember {
    QLatin1String key;
    std::variant<QString, bool> value;
};

struct ExtraColumns {
    QStringList captions;
    std::function<QStringList(std::size_t position)> cells;
    std::function<void(std::size_t position, QJsonObject& device)> members;
    // Members added as `members` adds them (after them; a key of both takes
    // this one's).
    std::function<void(std::size_t position, std::vector<PlainMember>& device)> plainMembers;
};

// The column captions of the window's list, in column order; "Protocol"
// after them where a list holds rows of every protocol.
QStringList columnCaptions(bool withProtocol = false);

// A time as ISO 8601 in UTC, to the millisecond ("2026-12-16T07:15:00.250Z");
// empty for no time.
QString utcText(const QDateTime& time);
// The same of a time in milliseconds since the epoch; empty for 0 (not said).
QString utcText(qint64 msecsSinceEpoch);

// RFC 4180: a header row of the captions, "Last seen" and "Interface", then
// one record per row, every record ended by CR LF. `withProtocol` adds the
// Protocol column (a list of every protocol).
QString formatCsv(const std::vector<DeviceRow>& rows, bool withProtocol = false, CsvCells cells = CsvCells::Exact,
                  const ExtraColumns& extra = {});

// The last column "State" (present, missing, new, gone) and the member
// "state", from one state for each row; nothing when `states` is empty.
ExtraColumns stateColumns(std::vector<RowState> states);
// The columns of `first`, then those of `second`.
ExtraColumns joinedColumns(ExtraColumns first, ExtraColumns second);

// {"index": 6, "label": "Art-Net DMX"}; the label is empty for an index
// outside the catalogue.
QJsonObject protocolJson(int protocolIndex);

// A device as every JSON writer shows it, so a script reads one shape from a
// scan, an event stream and an inventory check alike: {"protocol": {...},
// "ip", "hostName", "macAddress", "extraInfo"}.
QJsonObject deviceJson(int protocolIndex, const DeviceRow& row);
// The same with where and when it was last heard: "interface" (the host's
// address it is heard through) and "lastSeen" (utcText), as a scan's JSON and
// the event stream write every device.
QJsonObject heardDeviceJson(int protocolIndex, const DeviceRow& row, const QString& interfaceAddress,
                            const QDateTime& lastSeen);

// One JSON object: {"protocol": {"index", "label"}, "interface", "devices":
// [device, ...]}, indented, ending with a line feed. Each device names its
// row's own protocol (the scan's where the row does not say) and has
// "lastSeen" and "interface"; with `states`, one for each row, a "state" too.
QByteArray formatJson(int protocolIndex, const QString& protocolLabel, const QString& interfaceAddress,
                      const std::vector<DeviceRow>& rows, const ExtraColumns& extra = {});
