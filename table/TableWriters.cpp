#include "table/TableWriters.h"

#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "table/TableColumns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

QStringList columnCaptions(bool withProtocol) {
    QStringList captions;
    for (const DeviceField& field : kDeviceFields) captions << QLatin1String(field.caption);
    if (withProtocol) captions << QLatin1String(kProtocolCaption);
    return captions;
}

QString utcText(const QDateTime& time) {
    return time.isValid() ? time.toUTC().toString(Qt::ISODateWithMs) : QString();
}

QString utcText(qint64 msecsSinceEpoch) {
    return msecsSinceEpoch == 0 ? QString() : utcText(QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC));
}

QString formatCsv(const std::vector<DeviceRow>& rows, bool withProtocol, CsvCells cells,
                  const std::vector<RowState>& states) {
    Q_ASSERT(states.empty() || states.size() == rows.size());
    QStringList captions = columnCaptions(withProtocol) << QLatin1String(kLastSeenCaption) << QLatin1String(kInterfaceCaption);
    if (!states.empty()) captions << QLatin1String(kStateCaption);
    QString out = csvRecord(captions);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const DeviceRow& row = rows[r];
        QStringList fields{row.ip, row.hostName, row.macAddress, row.extraInfo};
        if (withProtocol) fields << listedProtocolLabel(row.protocol);
        fields << utcText(row.lastSeenMSecs) << row.interfaceAddress;
        if (!states.empty()) fields << rowStateText(states[r]);
        out += csvRecord(fields, cells);
    }
    return out;
}

QJsonObject protocolJson(int protocolIndex) {
    return {{QStringLiteral("index"), protocolIndex}, {QStringLiteral("label"), listedProtocolLabel(protocolIndex)}};
}

QJsonObject deviceJson(int protocolIndex, const DeviceRow& row) {
    QJsonObject device{{QStringLiteral("protocol"), protocolJson(protocolIndex)}};
    for (const DeviceField& field : kDeviceFields) device.insert(QLatin1String(field.member), row.*field.text);
    return device;
}

QByteArray formatJson(int protocolIndex, const QString& protocolLabel, const QString& interfaceAddress,
                      const std::vector<DeviceRow>& rows, const std::vector<RowState>& states) {
    Q_ASSERT(states.empty() || states.size() == rows.size());
    QJsonArray devices;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const DeviceRow& row = rows[r];
        QJsonObject device = deviceJson(row.protocol >= 0 ? row.protocol : protocolIndex, row);
        device.insert(QStringLiteral("interface"), row.interfaceAddress);
        device.insert(QStringLiteral("lastSeen"), utcText(row.lastSeenMSecs));
        if (!states.empty()) device.insert(QStringLiteral("state"), rowStateText(states[r]));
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
