/*
 * Turns a finished inventory check into the bytes the scanner prints. Table and CSV share their
 * captions and per-device cells, with the status put before the list's own columns, while JSON
 * extends the scan's device object instead. The three formats keep the order of check.devices, and
 * withSite has to act on captions and cells alike.
 */
#include "tools/cli/InventoryReport.h"

#include "table/TableColumns.h"
#include "table/TableWriters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString kStatusCaption = QStringLiteral("Status");

// Cells meet their captions by position alone, so a column added here needs its caption at the
// same place in formatInventoryCheck().
QStringList cells(const CheckedDevice& checked, bool withSite) {
    const DeviceRow& row = checked.device.row;
    QStringList cells{presenceText(checked.presence), row.ip, row.hostName, row.macAddress, row.extraInfo};
    if (withSite) cells << checked.device.site;
    return cells;
}

}  // namespace

// Chained arg() calls fill the lowest marker left, so the three counts must be passed in the order
// of the words.
QString checkSummary(const InventoryCheck& check) {
    return QStringLiteral("%1 present, %2 missing, %3 new").arg(check.present).arg(check.missing).arg(check.added);
}

QByteArray formatInventoryCheck(OutputFormat format, ScanChoice choice, const QString& interfaceAddress,
                                const InventoryCheck& check, bool withSite) {
    QStringList captions = QStringList{kStatusCaption} + columnCaptions();
    if (withSite) captions << QLatin1String(kSiteCaption);
    switch (format) {
    case OutputFormat::Table: {
        std::vector<QStringList> lines{captions};
        for (const CheckedDevice& checked : check.devices) lines.push_back(cells(checked, withSite));
        return (alignedTable(lines) + u'\n' + checkSummary(check) + u'\n').toUtf8();
    }
    case OutputFormat::Csv: {
        QString out = csvRecord(captions);
        for (const CheckedDevice& checked : check.devices) out += csvRecord(cells(checked, withSite));
        return out.toUtf8();
    }
    case OutputFormat::Json: break;
    }
    QJsonArray devices;
    for (const CheckedDevice& checked : check.devices) {
        QJsonObject device = deviceJson(checked.device.protocolIndex, checked.device.row);
        device.insert(QStringLiteral("status"), presenceText(checked.presence));
        if (withSite) device.insert(QStringLiteral("site"), checked.device.site);
        devices.append(device);
    }
    // QJsonObject sorts its members by name, so the text starts with "devices" and ends with
    // "summary" whatever the order here.
    const QJsonObject document{
        {QStringLiteral("protocol"), protocolJson(choice.index())},
        {QStringLiteral("interface"), interfaceAddress},
        {QStringLiteral("summary"), QJsonObject{{QStringLiteral("present"), check.present},
                                                {QStringLiteral("missing"), check.missing},
                                                {QStringLiteral("new"), check.added}}},
        {QStringLiteral("devices"), devices},
    };
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
