/*
 * Turns an agent's statuses, devices and events into the compact JSON bytes of message payloads.
 * Devices and events share ownerJson() for the members that say who sent them and in which order,
 * and lastSeenOf() for the time the row carries. Nothing is kept between calls, so session and seq
 * must be set in the argument before a payload is built.
 */
#include "sites/SitePayloads.h"

#include "table/TableWriters.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QByteArray compact(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

QJsonObject ownerJson(const QString& site, const QString& agent, const QString& session, qint64 seq) {
    return {{QStringLiteral("site"), site},
            {QStringLiteral("agent"), agent},
            {QStringLiteral("session"), session},
            {QStringLiteral("seq"), seq}};
}

// Zero milliseconds stands for a row without a known time and becomes a null date, not the start
// of 1970.
QDateTime lastSeenOf(const DeviceRow& row) {
    return row.lastSeenMSecs == 0 ? QDateTime() : QDateTime::fromMSecsSinceEpoch(row.lastSeenMSecs, Qt::UTC);
}

}  // namespace

// status.online is not read: the call itself makes the state "online".
QByteArray onlineStatusPayload(const AgentStatus& status) {
    QJsonArray interfaces;
    for (const AgentInterface& entry : status.interfaces)
        interfaces.append(QJsonObject{{QStringLiteral("name"), entry.name}, {QStringLiteral("address"), entry.address}});
    QJsonArray protocols;
    for (const int index : status.protocols) protocols.append(index);
    return compact({{QStringLiteral("state"), QStringLiteral("online")},
                    {QStringLiteral("session"), status.session},
                    {QStringLiteral("site"), status.site},
                    {QStringLiteral("agent"), status.agent},
                    {QStringLiteral("version"), status.version},
                    {QStringLiteral("started"), utcText(status.started)},
                    {QStringLiteral("interfaces"), interfaces},
                    {QStringLiteral("protocols"), protocols}});
}

QByteArray offlineStatusPayload(const QString& session, const QString& reason) {
    return compact({{QStringLiteral("state"), QStringLiteral("offline")},
                    {QStringLiteral("session"), session},
                    {QStringLiteral("reason"), reason}});
}

QByteArray devicePayload(const RemoteDevice& device) {
    QJsonObject object = heardDeviceJson(device.row.protocol, device.row, device.row.interfaceAddress, lastSeenOf(device.row));
    object.insert(QStringLiteral("firstSeen"), utcText(device.firstSeen));
    const QJsonObject owner = ownerJson(device.site, device.agent, device.session, device.seq);
    // insert() replaces a member of the same name, so the owner's values win over one the scan's
    // JSON already holds.
    for (auto it = owner.begin(); it != owner.end(); ++it) object.insert(it.key(), it.value());
    return compact(object);
}

QByteArray eventPayload(const RemoteEvent& event) {
    const RemoteDevice& device = event.device;
    QByteArray line = eventLine(event.event, event.time,
                                {{device.row.protocol, device.row}, device.row.interfaceAddress, lastSeenOf(device.row)});
    // The stream's line, its object closed after the owner's members.
    while (line.endsWith('\n')) line.chop(1);
    // Drops the closing brace, as mid(1) below drops the owner's opening one: {"a":1} and
    // {"agent":"x"} join as {"a":1,"agent":"x"}. The line must end in its object's brace and hold
    // at least one member, or the comma would break the JSON.
    line.chop(1);
    const QByteArray owner = compact(ownerJson(device.site, device.agent, device.session, device.seq));
    return line + ',' + owner.mid(1);
}
