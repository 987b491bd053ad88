#pragma once
// Export of the list: the rows as the list shows them, written to the file the
// user chooses, as the type the user chose (CSV or JSON), the type's ending
// added to a name without it.

#include "protocols/ScanChoice.h"
#include "table/DeviceTable.h"
#include "table/TableWriters.h"

#include <QDate>
#include <QList>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

// The types the export offers, as the save dialog names them.
inline constexpr char kCsvExportType[] = "CSV (*.csv)";
inline constexpr char kJsonExportType[] = "JSON (*.json)";

// What the user chose: the file and the type chosen with it. An empty path
// means the user cancelled; an empty type leaves the choice to the name's
// ending (JSON for ".json", CSV for any other).
struct ExportChoice {
    QString path;
    QString type;
};

// Asks where to export the list, offering `suggestedName`.
using ExportFileChooser = std::function<ExportChoice(QWidget* parent, const QString& suggestedName)>;

// A type of file offered, as the dialog names it, and its ending (".csv").
struct ExportType {
    const char* filter;
    const char* ending;
};

// The platform's save dialog titled `title`, offering `types` (the first
// chosen at first); the ending of the type chosen is added to a name typed
// without one, and the suggested name's ending follows the type chosen.
ExportChoice chooseFileByDialog(QWidget* parent, const QString& title, const QString& suggestedName,
                                const QList<ExportType>& types);

// The dialog offering CSV and JSON for the list.
ExportChoice chooseExportFileByDialog(QWidget* parent, const QString& suggestedName);

// The file name the dialog suggests: the protocol scanned and the day, as
// "Art-Net DMX 2026-12-16.csv".
QString suggestedExportName(int protocolIndex, QDate day);

// The file an export writes for `choice`, and whether it is JSON: the type
// decides, and the path gets the type's ending when it has not got it.
struct ExportTarget {
    QString path;
    bool json;
};
ExportTarget exportTarget(const ExportChoice& choice);

// What an export writes besides the rows: the protocol scanned (one outside
// the catalogue when none) and the interface chosen.
struct ExportedScan {
    ScanChoice choice;
    QString interfaceAddress;
};

// Asks `choose` for a file and writes `rows` there, each with its state
// (`states`, one for each row); a file that cannot be written is reported in
// an error box. Nothing happens when the user cancels.
void exportRows(QWidget* parent, const ExportFileChooser& choose, const std::vector<DeviceRow>& rows,
                const ExportedScan& scan, const ExtraColumns& extra = {});

// Writes `contents` to `path` whole or not at all; true when written, else
// an error box says why.
bool writeWholeFile(const QString& path, const QByteArray& contents);

// The "Site" column (CSV) and "site" member (JSON) of `rows`, which outlive
// it: the remote row's site ("site / agent"), "this computer" for the others.
ExtraColumns siteColumn(const std::vector<DeviceRow>& rows);
