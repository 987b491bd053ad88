#pragma once
// The device table written out for other programs: RFC 4180 CSV and JSON.
// Pure functions of the rows, shared by the window's export and the
// command-line scanner, so both write the same shapes.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <vector>

struct DeviceRow;

// The column captions of the window's list, in column order.
QStringList columnCaptions();

// One CSV field: quoted (with inner quotes doubled) when the text holds a
// comma, a quote or any control character, else as it is.
QString csvField(const QString& text);

// A spreadsheet opening a CSV file takes a cell that begins with =, +, -, @,
// a tab or a carriage return for a formula, which device texts from the
// network must never become. The text with an apostrophe before it when it
// begins so (as OWASP recommends against CSV injection), else unchanged.
QString spreadsheetSafeText(const QString& text);

// Exact keeps every text as it came; SpreadsheetSafe passes each one through
// spreadsheetSafeText first.
enum class CsvCells { Exact, SpreadsheetSafe };

// One CSV record of `fields`, ended by CR LF.
QString csvRecord(const QStringList& fields, CsvCells cells = CsvCells::Exact);

// RFC 4180: a header row of the captions, then one record per row, every
// record ended by CR LF.
QString formatCsv(const std::vector<DeviceRow>& rows, CsvCells cells = CsvCells::Exact);

// {"index": 6, "label": "Art-Net DMX"}; the label is empty for an index
// outside the catalogue.
QJsonObject protocolJson(int protocolIndex);

// A device as every JSON writer shows it, so a script reads one shape from a
// scan, an event stream and an inventory check alike: {"protocol": {...},
// "ip", "hostName", "macAddress", "extraInfo"}.
QJsonObject deviceJson(int protocolIndex, const DeviceRow& row);

// One JSON object: {"protocol": {"index", "label"}, "interface", "devices":
// [device, ...]}, indented, ending with a line feed.
QByteArray formatJson(int protocolIndex, const QString& protocolLabel, const QString& interfaceAddress,
                      const std::vector<DeviceRow>& rows);
