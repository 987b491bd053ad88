#include "ui/ListExport.h"

#include "protocols/Catalogue.h"
#include "table/TableWriters.h"
#include "ui/ErrorBox.h"

#include <QFileDialog>
#include <QSaveFile>

QString chooseExportFileByDialog(QWidget* parent) {
    return QFileDialog::getSaveFileName(parent, QStringLiteral("Export the list"), QString(),
                                        QStringLiteral("CSV (*.csv);;JSON (*.json)"));
}

void exportRows(QWidget* parent, const ExportFileChooser& choose, const std::vector<DeviceRow>& rows,
                const ExportedScan& scan) {
    const QString path = choose(parent);
    if (path.isEmpty()) return;
    const QByteArray contents =
        path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)
            ? formatJson(scan.choice.index(), scan.choice.listedLabel(), scan.interfaceAddress, rows)
            : formatCsv(rows, scan.choice.isAll(), CsvCells::SpreadsheetSafe).toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
        ShowException(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}
