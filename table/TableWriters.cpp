#include "table/TableWriters.h"

#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "table/TableColumns.h"
#include "table/JsonText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <array>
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

namespace {

// A device's members as heardDeviceJson names them, in key order, with what
// the extra columns add or replace merged in; written at three levels in.
void appendDevice(QByteArray& out, int protocolIndex, const DeviceRow& row, const QJsonObject& extraMembers) {
    struct Member {
        QLatin1String key;
        const QString* text;  // null for "protocol" and "lastSeen"
    };
    const std::array<Member, 7> members{{
        {QLatin1String("extraInfo"), &row.extraInfo},
        {QLatin1String("hostName"), &row.hostName},
        {QLatin1String("interface"), &row.interfaceAddress},
        {QLatin1String("ip"), &row.ip},
        {QLatin1String("lastSeen"), nullptr},
        {QLatin1String("macAddress"), &row.macAddress},
        {QLatin1String("protocol"), nullptr},
    }};
    bool first = true;
    const auto key = [&out, &first](QStringView name) {
        out += first ? "{\n            " : ",\n            ";
        first = false;
        appendJsonString(out, name.toString());
        out += ": ";
    };
    const auto keyLatin1 = [&out, &first](QLatin1String name) {
        out += first ? "{\n            \"" : ",\n            \"";
        first = false;
        out.append(name.data(), name.size());
        out += "\": ";
    };
    auto extra = extraMembers.constBegin();
    const auto writeExtrasBefore = [&](const QLatin1String* bound) {
        for (; extra != extraMembers.constEnd() && (!bound || extra.key() < *bound); ++extra) {
            key(extra.key());
            appendJsonValue(out, extra.value(), 3);
        }
    };
    for (const Member& member : members) {
        writeExtrasBefore(&member.key);
        if (extra != extraMembers.constEnd() && extra.key() == member.key) continue;  // replaced
        keyLatin1(member.key);
        if (member.text) {
            appendJsonString(out, *member.text);
        } else if (member.key == QLatin1String("lastSeen")) {
            appendJsonString(out, utcText(row.lastSeenMSecs));
        } else {
            out += "{\n                \"index\": ";
            out += QByteArray::number(protocolIndex);
            out += ",\n                \"label\": ";
            appendJsonString(out, listedProtocolLabel(protocolIndex));
            out += "\n            }";
        }
    }
    writeExtrasBefore(nullptr);
    out += "\n        }";
}

}  // namespace

// The bytes QJsonDocument's indented form gives the same object, written
// directly: a list of every site's devices is tens of thousands of rows.
QByteArray formatJson(int protocolIndex, const QString& protocolLabel, const QString& interfaceAddress,
                      const std::vector<DeviceRow>& rows, const ExtraColumns& extra) {
    QByteArray out;
    out.reserve(static_cast<qsizetype>(rows.size()) * 400 + 200);
    out += "{\n    \"devices\": [\n";
    QJsonObject extraMembers;
    for (std::size_t position = 0; position < rows.size(); ++position) {
        const DeviceRow& row = rows[position];
        if (position > 0) out += ",\n";
        out += "        ";
        extraMembers = {};
        if (extra.members) extra.members(position, extraMembers);
        appendDevice(out, row.protocol >= 0 ? row.protocol : protocolIndex, row, extraMembers);
    }
    if (!rows.empty()) out += '\n';
    out += "    ],\n    \"interface\": ";
    appendJsonString(out, interfaceAddress);
    out += ",\n    \"protocol\": {\n        \"index\": ";
    out += QByteArray::number(protocolIndex);
    out += ",\n        \"label\": ";
    appendJsonString(out, protocolLabel);
    out += "\n    }\n}\n";
    return out;
}
