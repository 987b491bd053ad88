/*
 * Turns device rows into CSV or JSON text in memory, leaving the writing to the caller. For CSV
 * each field passes through an optional spreadsheet guard and then quoting, and the records are
 * joined under a caption line. For JSON each row becomes an object that carries its own protocol,
 * so it can also stand alone outside the full document.
 */
#include "scan/TableWriters.h"

#include "scan/DeviceTable.h"
#include "scan/ProtocolTable.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

QStringList columnCaptions() {
    return {QStringLiteral("IP"), QStringLiteral("Host name"), QStringLiteral("MAC Address"),
            QStringLiteral("Extra Info")};
}

// Quotes a field only if it holds a comma, a quote or a control character, line breaks included.
// Inner quotes are doubled, so a"b becomes "a""b".
QString csvField(const QString& text) {
    const bool quoted = std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t unit = c.unicode();
        return unit == u',' || unit == u'"' || unit < 0x20 || (unit >= 0x7F && unit <= 0x9F);
    });
    if (!quoted) return text;
    QString inner = text;
    inner.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + inner + QLatin1Char('"');
}

// A leading apostrophe makes a spreadsheet take the cell as text, so =1+1 becomes '=1+1. Only the
// first character counts, which means -5 is changed too, while 5-3 is not.
QString spreadsheetSafeText(const QString& text) {
    static constexpr char16_t kFormulaStarts[] = {u'=', u'+', u'-', u'@', u'\t', u'\r'};
    if (text.isEmpty() || !std::ranges::count(kFormulaStarts, text.front().unicode())) return text;
    return QLatin1Char('\'') + text;
}

QString csvRecord(const QStringList& fields, CsvCells cells) {
    QStringList written;
    // The guard has to run before quoting, since it looks at the first character and a quoted
    // field starts with a quote. So =A,1 becomes '=A,1 and then "'=A,1".
    for (const QString& field : fields)
        written << csvField(cells == CsvCells::SpreadsheetSafe ? spreadsheetSafeText(field) : field);
    return written.join(u',') + QStringLiteral("\r\n");
}

QString formatCsv(const std::vector<DeviceRow>& rows, CsvCells cells) {
    QString out = csvRecord(columnCaptions());
    for (const DeviceRow& row : rows) out += csvRecord({row.ip, row.hostName, row.macAddress, row.extraInfo}, cells);
    return out;
}

// An index outside the catalogue is written as given with an empty label, so protocolLabel is
// never asked about it.
QJsonObject protocolJson(int protocolIndex) {
    const bool listed = protocolIndex >= 0 && protocolIndex < kProtocolCount;
    return {{QStringLiteral("index"), protocolIndex},
            {QStringLiteral("label"), listed ? protocolLabel(protocolIndex) : QString()}};
}

QJsonObject deviceJson(int protocolIndex, const DeviceRow& row) {
    return {{QStringLiteral("protocol"), protocolJson(protocolIndex)},
            {QStringLiteral("ip"), row.ip},
            {QStringLiteral("hostName"), row.hostName},
            {QStringLiteral("macAddress"), row.macAddress},
            {QStringLiteral("extraInfo"), row.extraInfo}};
}

QByteArray formatJson(int protocolIndex, const QString& protocolLabel, const QString& interfaceAddress,
                      const std::vector<DeviceRow>& rows) {
    QJsonArray devices;
    for (const DeviceRow& row : rows) devices.append(deviceJson(protocolIndex, row));
    const QJsonObject document{
        {QStringLiteral("protocol"),
         QJsonObject{{QStringLiteral("index"), protocolIndex}, {QStringLiteral("label"), protocolLabel}}},
        {QStringLiteral("interface"), interfaceAddress},
        {QStringLiteral("devices"), devices},
    };
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
