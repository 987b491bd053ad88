#pragma once
// The row step shared by the decoders whose devices keep one row per address:
// a datagram from the machine itself is dropped, a known address has its row
// overwritten, a new one gets a row.

#include "scan/DeviceTable.h"

#include <QString>

inline void listDevice(DeviceTable& table, const QString& peerIP, const QString& hostName,
                       const QString& macAddress, const QString& extraInfo) {
    if (table.IsOwnAddress(peerIP)) return;
    const int row = table.FindRowByIP(peerIP);
    if (row >= 0)
        table.UpdateRow(row, hostName, macAddress, extraInfo);
    else
        table.AddRow(peerIP, hostName, macAddress, extraInfo);
}
