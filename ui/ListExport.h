#pragma once
// Export of the list: the rows as the list shows them, written to the file the
// user chooses, JSON for a name ending in ".json" and CSV for any other.

#include "protocols/ScanChoice.h"
#include "table/DeviceTable.h"

#include <QString>

#include <functional>
#include <vector>

class QWidget;

// Asks where to export the list; the empty text when the user cancels.
using ExportFileChooser = std::function<QString(QWidget* parent)>;

// The platform's save dialog, offering CSV and JSON.
QString chooseExportFileByDialog(QWidget* parent);

// What an export writes besides the rows: the protocol scanned (one outside
// the catalogue when none) and the interface chosen.
struct ExportedScan {
    ScanChoice choice;
    QString interfaceAddress;
};

// Asks `choose` for a path and writes `rows` there; a file that cannot be
// written is reported in an error box. Nothing happens when the user cancels.
void exportRows(QWidget* parent, const ExportFileChooser& choose, const std::vector<DeviceRow>& rows,
                const ExportedScan& scan);
