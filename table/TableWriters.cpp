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
    if (msecsSinceEpoch == 0) return {};
    // Years 1970 to 9999 written directly (a list writes one for every row);
    // QDateTime's text for the rest.
    constexpr qint64 kMSecsPerDay = 86'400'000;
    constexpr qint64 kYear10000 = 253'402'300'800'000;
    if (msecsSinceEpoch < 0 || msecsSinceEpoch >= kYear10000)
        return utcText(QDateTime::fromMSecsSinceEpoch(msecsSinceEpoch, Qt::UTC));
    // The civil date of a day count (the proleptic Gregorian calendar).
    const qint64 days = msecsSinceEpoch / kMSecsPerDay + 719468;
    const qint64 era = days / 146097;
    const qint64 dayOfEra = days - era * 146097;
    const qint64 yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const qint64 dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const qint64 shiftedMonth = (5 * dayOfYear + 2) / 153;
    const qint64 day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const qint64 month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const qint64 year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    qint64 rest = msecsSinceEpoch % kMSecsPerDay;
    char text[25] = "0000-00-00T00:00:00.000Z";
    const auto put = [&text](int at, int width, qint64 value) {
        for (int i = at + width - 1; i >= at; --i, value /= 10) text[i] = static_cast<char>('0' + value % 10);
    };
    put(0, 4, year);
    put(5, 2, month);
    put(8, 2, day);
    put(20, 3, rest % 1000);
    rest /= 1000;
    put(17, 2, rest % 60);
    rest /= 60;
    put(14, 2, rest % 60);
    put(11, 2, rest / 60);
    return QString::fromLatin1(text, 24);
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
    ExtraColumns joined{first.captions + second.captions, {}, {}, {}};
    joined.cells = [a = first.cells, b = second.cells](std::size_t position) { return a(position) + b(position); };
    // The second's members after the first's, as one list adds them.
    const auto asMembers = [](const ExtraColumns& columns) {
        return [members = columns.members, plain = columns.plainMembers](std::size_t position, QJsonObject& device) {
            if (members) members(position, device);
            if (!plain) return;
            std::vector<PlainMember> added;
            plain(position, added);
            for (const PlainMember& member : added)
                std::visit([&](const auto& value) { device.insert(member.key, value); }, member.value);
        };
    };
    joined.members = [a = asMembers(first), b = asMembers(second)](std::size_t position, QJsonObject& device) {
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

// A member the extra columns add to a device.
struct ExtraMember {
    QString ownKey;  // of a QJsonObject's member
    QAnyStringView key;
    std::variant<QString, bool, QJsonValue> value;
};

// What the extra columns add to the device at `position`, in key order, one
// for each key (the last added wins).
void collectExtras(const ExtraColumns& extra, std::size_t position, QJsonObject& json, std::vector<PlainMember>& plain,
                   std::vector<ExtraMember>& extras) {
    extras.clear();
    if (extra.members) {
        json = {};
        extra.members(position, json);
        for (auto it = json.constBegin(); it != json.constEnd(); ++it) {
            extras.push_back({it.key(), {}, it.value()});
            extras.back().key = extras.back().ownKey;
        }
    }
    if (extra.plainMembers) {
        plain.clear();
        extra.plainMembers(position, plain);
        for (PlainMember& member : plain) {
            std::variant<QString, bool, QJsonValue> value;
            if (const QString* text = std::get_if<QString>(&member.value)) value = *text;
            else value = std::get<bool>(member.value);
            extras.push_back({{}, member.key, std::move(value)});
        }
        std::stable_sort(extras.begin(), extras.end(),
                         [](const ExtraMember& a, const ExtraMember& b) { return QAnyStringView::compare(a.key, b.key) < 0; });
        // Of equal keys the last added stays.
        std::vector<ExtraMember> unique;
        for (ExtraMember& member : extras) {
            if (!unique.empty() && unique.back().key == member.key) unique.back() = std::move(member);
            else unique.push_back(std::move(member));
        }
        extras = std::move(unique);
    }
}

// A device's members as heardDeviceJson names them, in key order, with what
// the extra columns add or replace merged in; written at three levels in.
void appendDevice(QByteArray& out, int protocolIndex, const DeviceRow& row, const std::vector<ExtraMember>& extras) {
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
    const auto startMember = [&out, &first] {
        out += first ? "{\n            " : ",\n            ";
        first = false;
    };
    auto extra = extras.cbegin();
    const auto writeExtrasBefore = [&](const QLatin1String* bound) {
        for (; extra != extras.cend() && (!bound || QAnyStringView::compare(extra->key, *bound) < 0); ++extra) {
            startMember();
            appendJsonString(out, extra->key.toString());
            out += ": ";
            if (const QString* text = std::get_if<QString>(&extra->value)) appendJsonString(out, *text);
            else if (const bool* truth = std::get_if<bool>(&extra->value)) out += *truth ? "true" : "false";
            else appendJsonValue(out, std::get<QJsonValue>(extra->value), 3);
        }
    };
    for (const Member& member : members) {
        writeExtrasBefore(&member.key);
        if (extra != extras.cend() && extra->key == member.key) continue;  // replaced
        startMember();
        out += '"';
        out.append(member.key.data(), member.key.size());
        out += "\": ";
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
    out.reserve(static_cast<qsizetype>(rows.size()) * 640 + 256);  // a device is 350 to 600 bytes
    out += "{\n    \"devices\": [\n";
    QJsonObject json;
    std::vector<PlainMember> plain;
    std::vector<ExtraMember> extras;
    for (std::size_t position = 0; position < rows.size(); ++position) {
        const DeviceRow& row = rows[position];
        if (position > 0) out += ",\n";
        out += "        ";
        collectExtras(extra, position, json, plain, extras);
        appendDevice(out, row.protocol >= 0 ? row.protocol : protocolIndex, row, extras);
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
