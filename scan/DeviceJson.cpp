/*
 * Builds the JSON objects for a protocol and for a found device, nesting the first in the second;
 * an empty text of the row stays present as an empty string.
 */
#include "scan/DeviceJson.h"

#include "scan/DeviceTable.h"
#include "scan/ProtocolTable.h"

QJsonObject protocolJson(int protocolIndex) {
    return {{QStringLiteral("index"), protocolIndex}, {QStringLiteral("label"), protocolLabel(protocolIndex)}};
}

QJsonObject deviceJson(int protocolIndex, const DeviceRow& row) {
    return {{QStringLiteral("protocol"), protocolJson(protocolIndex)},
            {QStringLiteral("ip"), row.ip},
            {QStringLiteral("hostName"), row.hostName},
            {QStringLiteral("macAddress"), row.macAddress},
            {QStringLiteral("extraInfo"), row.extraInfo}};
}
