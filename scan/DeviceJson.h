#pragma once
// A device as every JSON writer shows it, so a script reads one shape from a
// scan, an event stream and an inventory check alike.

#include <QJsonObject>

struct DeviceRow;

// {"index": 6, "label": "Art-Net DMX"}.
QJsonObject protocolJson(int protocolIndex);

// {"protocol": {...}, "ip", "hostName", "macAddress", "extraInfo"}.
QJsonObject deviceJson(int protocolIndex, const DeviceRow& row);
