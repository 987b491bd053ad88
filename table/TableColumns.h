#pragma once
// The texts of a device row as every file names them: the list's column
// captions (which CSV files written and read use too) and the JSON members.

#include "protocols/Protocol.h"

#include <array>

struct DeviceField {
    QString DeviceRow::*text;
    const char* member;   // in JSON
    const char* caption;  // in the list and in CSV
    bool required;        // a file read must name it
};

// In the list's column order (DeviceTable::Column).
inline constexpr std::array<DeviceField, 4> kDeviceFields{{
    {&DeviceRow::ip, "ip", "IP", true},
    {&DeviceRow::hostName, "hostName", "Host name", true},
    {&DeviceRow::macAddress, "macAddress", "MAC Address", true},
    {&DeviceRow::extraInfo, "extraInfo", "Extra Info", false},
}};

// The column after them in a list of every protocol, and those a CSV file
// adds at its end.
inline constexpr const char* kProtocolCaption = "Protocol";
inline constexpr const char* kLastSeenCaption = "Last seen";
inline constexpr const char* kInterfaceCaption = "Interface";
// The site a device is at, in a list of every site's devices.
inline constexpr const char* kSiteCaption = "Site";
