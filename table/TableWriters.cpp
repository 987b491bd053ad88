#include "table/TableWriters.h"

#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

QStringList columnCaptions(bool withProtocol) {
    QStringList captions{QStringLiteral("IP"), QStringLiteral("Host name"), QStringLiteral("MAC Address"),
                         QStringLiteral("Extra Info")};
    if (withProtocol) captions << QStringLiteral("Protocol");
    return captions;
}

QString utcText(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QString utcText(qint64 msecsSinceEpoch) {
    return msecsSinceEpoch == 0 ? QString() : utcText(QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC));
}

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

QString spreadsheetSafeText(const QString& text) {
    static constexpr char16_t kFormulaStarts[] = {u'=', u'+', u'-', u'@', u'\t', u'\r'};
    if (text.isEmpty() || !std::ranges::count(kFormulaStarts, text.front().unicode())) return text;
    return QLatin1Char('\'') + text;
}

QString csvRecord(const QStringList& fields, CsvCells cells) {
    QStringList written;
    for (const QString& field : fields)
        written << csvField(cells == CsvCells::SpreadsheetSafe ? spreadsheetSafeText(field) : field);
    return written.join(u',') + QStringLiteral("\r\n");
}

QString formatCsv(const std::vector<DeviceRow>& rows, bool withProtocol, CsvCells cells) {
    QString out = csvRecord(columnCaptions(withProtocol) << QStringLiteral("Last seen") << QStringLiteral("Interface"));
    for (const DeviceRow& row : rows) {
        QStringList fields{row.ip, row.hostName, row.macAddress, row.extraInfo};
        if (withProtocol) fields << listedProtocolLabel(row.protocol);
        out += csvRecord(fields << utcText(row.lastSeenMSecs) << row.interfaceAddress, cells);
    }
    return out;
}

QJsonObject protocolJson(int protocolIndex) {
    return {{QStringLiteral("index"), protocolIndex}, {QStringLiteral("label"), listedProtocolLabel(protocolIndex)}};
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
    for (const DeviceRow& row : rows) {
        QJsonObject device = deviceJson(row.protocol >= 0 ? row.protocol : protocolIndex, row);
        device.insert(QStringLiteral("interface"), row.interfaceAddress);
        device.insert(QStringLiteral("lastSeen"), utcText(row.lastSeenMSecs));
        devices.append(device);
    }
    const QJsonObject document{
        {QStringLiteral("protocol"),
         QJsonObject{{QStringLiteral("index"), protocolIndex}, {QStringLiteral("label"), protocolLabel}}},
        {QStringLiteral("interface"), interfaceAddress},
        {QStringLiteral("devices"), devices},
    };
    return QJsonDocument(document).toJson(QJsonDocument::Indented);
}
