/*
 * Takes an export from the question to the finished file: a chooser returns a path and a type,
 * exportTarget() settles the format and the final name, the rows are formatted in memory, and
 * writeWholeFile() puts the bytes on disk. The chooser is passed in as a function, so exportRows()
 * does not depend on a dialog. No state is kept between calls.
 */
#include "ui/ListExport.h"

#include "protocols/Catalogue.h"
#include "table/TableWriters.h"
#include "table/TableColumns.h"
#include "ui/ErrorBox.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>

namespace {

const QLatin1String kJsonEnding(".json");
const QLatin1String kCsvEnding(".csv");

bool isKnownProtocol(int protocolIndex) { return ScanChoice::fromIndex(protocolIndex).isListed(); }

}  // namespace

// `types` must not be empty, because its first entry sets the initial suffix.
ExportChoice chooseFileByDialog(QWidget* parent, const QString& title, const QString& suggestedName,
                                const QList<ExportType>& types) {
    QStringList filters;
    for (const ExportType& type : types) filters << QLatin1String(type.filter);
    QFileDialog dialog(parent, title, QString(), filters.join(QStringLiteral(";;")));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(suggestedName);
    // The dialog adds the ending of the type chosen, and asks before it
    // replaces a file of that full name.
    dialog.setDefaultSuffix(QLatin1String(types.first().ending).mid(1));
    // The dialog is both sender and context here, so the connection cannot outlive the reference
    // the handler holds to it.
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, types](const QString& filter) {
        const auto chosen = std::find_if(types.begin(), types.end(),
                                         [&](const ExportType& type) { return filter == QLatin1String(type.filter); });
        if (chosen == types.end()) return;
        // Set before the return below, so that a name typed later gets the new ending too. mid(1)
        // drops the dot: ".json" gives "json".
        dialog.setDefaultSuffix(QLatin1String(chosen->ending).mid(1));
        // The suggested name follows the type.
        const QStringList files = dialog.selectedFiles();
        if (files.isEmpty()) return;
        const QString name = QFileInfo(files.first()).fileName();
        // Only an offered ending is swapped: with JSON chosen, "Devices 2026-12-16.csv" loses 4
        // characters and becomes "Devices 2026-12-16.json", while "list.txt" stays as it is.
        for (const ExportType& type : types)
            if (name.endsWith(QLatin1String(type.ending), Qt::CaseInsensitive))
                return dialog.selectFile(name.chopped(qstrlen(type.ending)) + QLatin1String(chosen->ending));
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return {dialog.selectedFiles().first(), dialog.selectedNameFilter()};
}

ExportChoice chooseExportFileByDialog(QWidget* parent, const QString& suggestedName) {
    return chooseFileByDialog(parent, QStringLiteral("Export the list"), suggestedName,
                              {{kCsvExportType, ".csv"}, {kJsonExportType, ".json"}});
}

QString suggestedExportName(int protocolIndex, QDate day) {
    const QString protocol = isKnownProtocol(protocolIndex) ? protocolLabel(protocolIndex) : QStringLiteral("Devices");
    return protocol + u' ' + day.toString(Qt::ISODate) + kCsvEnding;
}

// A chosen type outranks the ending typed: "list.csv" with the JSON type becomes "list.csv.json".
// Without a type, "list.JSON" is JSON and keeps its name, and "list" becomes "list.csv".
ExportTarget exportTarget(const ExportChoice& choice) {
    const bool json = choice.type.isEmpty() ? choice.path.endsWith(kJsonEnding, Qt::CaseInsensitive)
                                            : choice.type == QLatin1String(kJsonExportType);
    const QLatin1String ending = json ? kJsonEnding : kCsvEnding;
    return {choice.path.endsWith(ending, Qt::CaseInsensitive) ? choice.path : choice.path + ending, json};
}

ExtraColumns siteColumn(const std::vector<DeviceRow>& rows) {
    // Holds `rows` by reference, and so do both functions returned below. Positions are not
    // checked, so they must index this same vector.
    const auto site = [&rows](std::size_t position) {
        const QString& text = rows[position].site;
        return text.isEmpty() ? DeviceTable::localSiteText() : text;
    };
    return {.captions = {QLatin1String(kSiteCaption)},
            .cells = [site](std::size_t position) { return QStringList{site(position)}; },
            .members = [site](std::size_t position, QJsonObject& device) {
                device.insert(QStringLiteral("site"), site(position));
            }};
}

void exportRows(QWidget* parent, const ExportFileChooser& choose, const std::vector<DeviceRow>& rows,
                const ExportedScan& scan, const ExtraColumns& extra) {
    const ExportChoice chosen = choose(parent, suggestedExportName(scan.choice.index(), QDate::currentDate()));
    if (chosen.path.isEmpty()) return;
    const ExportTarget target = exportTarget(chosen);
    // JSON records the protocol and the interface address; CSV is told only whether every protocol
    // was scanned.
    const QByteArray contents =
        target.json ? formatJson(scan.choice.index(), scan.choice.listedLabel(), scan.interfaceAddress, rows, extra)
                    : formatCsv(rows, scan.choice.isAll(), CsvCells::SpreadsheetSafe, extra).toUtf8();
    writeWholeFile(target.path, contents);
}

// QSaveFile writes to a temporary file that replaces `path` only on commit(), so after a failed
// open or a short write the old file is still there.
bool writeWholeFile(const QString& path, const QByteArray& contents) {
    QSaveFile file(path);
    if (file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size() && file.commit()) return true;
    ShowException(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
    return false;
}
