#pragma once
// How the command-line scanner writes the device table: an aligned text table
// for people, RFC 4180 CSV and JSON for scripts (the writers it shares with the
// window's export). Pure functions of the rows.

#include "protocols/ScanChoice.h"
#include "scan/ScanStatus.h"
#include "table/TableWriters.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

struct DeviceRow;

enum class OutputFormat { Table, Csv, Json };

// Columns a text takes up on a terminal: combining marks take none, East
// Asian wide and fullwidth characters two, every other character one.
int terminalWidth(const QString& text);

// Lines of cells as an aligned table: every text is escaped with
// escapeControlCharacters (core/VisibleText.h), columns are two spaces apart and no line has trailing
// blanks. Lines end with "\n".
QString alignedTable(const std::vector<QStringList>& lines);

// The rows as an aligned table under a caption line.
QString formatTable(const std::vector<DeviceRow>& rows, bool withProtocol = false, const ExtraColumns& extra = {});

// The whole output in `format`, as UTF-8; `cells` says how CSV writes texts.
QByteArray formatOutput(OutputFormat format, ScanChoice choice,
                        const QString& interfaceAddress, const std::vector<DeviceRow>& rows,
                        CsvCells cells = CsvCells::Exact, const ExtraColumns& extra = {});

// "Art-Net DMX: listening on UDP port 6454 of every address for 3 s" or
// "NDI: listening on UDP port 5353, group 224.0.0.251, for 3 s".
// Without `seconds`: "... of every address until stopped". For every protocol:
// "All protocols: listening on every protocol's port for 3 s".
// `status` says what the scan left listening, as the engine tells it.
QString listeningLine(const QString& protocolLabel, const ScanStatus& status, std::optional<double> seconds);

// "12 datagrams, 3 rows", with the system's drops when there were any.
QString progressLine(qint64 datagrams, int rows, qint64 kernelDrops);
