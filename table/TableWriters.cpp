#include "table/TableWriters.h"

#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "table/TableColumns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>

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

QString formatCsv(const std::vector<DeviceRow>& rows, bool withProtocol, CsvCells cells, const ExtraColumns& extra) {
    QString out = csvRecord(columnCaptions(withProtocol) << QLatin1String(kLastSeenCaption)
                            << QLatin1String(kInterfaceCaption) << extra.captions);
    for (std::size_t position = 0; position < rows.size(); ++position) {
        const DeviceRow& row = rows[position];
        QStringList fields{row.ip, row.hostName, row.macAddress, row.extraInfo};
        if (withProtocol) fields << listedProtocolLabel(row.protocol);
        fields << utcText(row.lastSeenMSecs) << row.interfaceAddress;
        if (extra.cells) fields << extra.cells(position);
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

ExtraColumns stateColumns(std::vector<RowState> states) {
    if (states.empty()) return {};
    auto shared = std::make_shared<const std::vector<RowState>>(std::move(states));
    return {{QLatin1String(kStateCaption)},
            [shared](std::size_t position) { return QStringList{rowStateText((*shared)[position])}; },
            [shared](std::size_t position, QJsonObject& device) {
                device.insert(QStringLiteral("state"), rowStateText((*shared)[position]));
            }};
}

ExtraColumns joinedColumns(ExtraColumns first, ExtraColumns second) {
    if (first.captions.isEmpty()) return second;
    if (second.captions.isEmpty()) return first;
    ExtraColumns joined{first.captions + second.captions, {}, {}};
    joined.cells = [a = first.cells, b = second.cells](std::size_t position) { return a(position) + b(position); };
    joined.members = [a = first.members, b = second.members](std::size_t position, QJsonObject& device) {
        a(position, device);
        b(position, device);
    };
    return joined;
}

QJsonObject heardDeviceJson(int protocolIndex, const DeviceRow& row, const QString& interfaceAddress,
                            const QDateTime& lastSeen) {
    QJsonObject device = deviceJson(protocolIndex, row);
    device.insert(QStringLiteral("interface"), interfaceAddress);
    device.insert(QStringLiteral("lastSeen"), utcText(lastSeen));
    return device;
}

QByteArray formatJson(int protocolIndex, const QString& protocolLabel, const QString& interfaceAddress,
                      const std::vector<DeviceRow>& rows, const ExtraColumns& extra) {
    QJsonArray devices;
    for (std::size_t position = 0; position < rows.size(); ++position) {
        const DeviceRow& row = rows[position];
        const QDateTime lastSeen = row.lastSeenMSecs == 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(row.lastSeenMSecs, Qt::UTC);
        QJsonObject device = heardDeviceJson(row.protocol >= 0 ? row.protocol : protocolIndex, row, row.interfaceAddress, lastSeen);
        if (extra.members) extra.members(position, device);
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
