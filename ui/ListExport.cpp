#include "ui/ListExport.h"

#include "protocols/Catalogue.h"
#include "table/TableWriters.h"
#include "table/TableColumns.h"
#include "ui/ErrorBox.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

namespace {

const QLatin1String kJsonEnding(".json");
const QLatin1String kCsvEnding(".csv");

bool isKnownProtocol(int protocolIndex) { return ScanChoice::fromIndex(protocolIndex).isListed(); }

}  // namespace

ExportChoice chooseExportFileByDialog(QWidget* parent, const QString& suggestedName) {
    const QString csv = QLatin1String(kCsvExportType), json = QLatin1String(kJsonExportType);
    QFileDialog dialog(parent, QStringLiteral("Export the list"), QString(), csv + QStringLiteral(";;") + json);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(suggestedName);
    // The dialog adds the ending of the type chosen, and asks before it
    // replaces a file of that full name.
    dialog.setDefaultSuffix(QStringLiteral("csv"));
    QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog, [&dialog, json](const QString& type) {
        dialog.setDefaultSuffix(type == json ? QStringLiteral("json") : QStringLiteral("csv"));
        // The suggested name follows the type.
        const QStringList chosen = dialog.selectedFiles();
        if (chosen.isEmpty()) return;
        QString name = QFileInfo(chosen.first()).fileName();
        if (name.endsWith(kCsvEnding, Qt::CaseInsensitive) && type == json)
            dialog.selectFile(name.chopped(kCsvEnding.size()) + kJsonEnding);
        else if (name.endsWith(kJsonEnding, Qt::CaseInsensitive) && type != json)
            dialog.selectFile(name.chopped(kJsonEnding.size()) + kCsvEnding);
    });
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return {dialog.selectedFiles().first(), dialog.selectedNameFilter()};
}

QString suggestedExportName(int protocolIndex, QDate day) {
    const QString protocol = isKnownProtocol(protocolIndex) ? protocolLabel(protocolIndex) : QStringLiteral("Devices");
    return protocol + u' ' + day.toString(Qt::ISODate) + kCsvEnding;
}

ExportTarget exportTarget(const ExportChoice& choice) {
    const bool json = choice.type.isEmpty() ? choice.path.endsWith(kJsonEnding, Qt::CaseInsensitive)
                                            : choice.type == QLatin1String(kJsonExportType);
    const QLatin1String ending = json ? kJsonEnding : kCsvEnding;
    return {choice.path.endsWith(ending, Qt::CaseInsensitive) ? choice.path : choice.path + ending, json};
}

ExtraColumns siteColumn(const std::vector<DeviceRow>& rows) {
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
    const QByteArray contents =
        target.json ? formatJson(scan.choice.index(), scan.choice.listedLabel(), scan.interfaceAddress, rows, extra)
                    : formatCsv(rows, scan.choice.isAll(), CsvCells::SpreadsheetSafe, extra).toUtf8();
    QSaveFile file(target.path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
        ShowException(QStringLiteral("Could not write %1: %2").arg(target.path, file.errorString()));
}
