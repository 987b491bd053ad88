#pragma once
// A device with the protocol it was found under, and the site that listed it
// (empty for a device of this computer's own scan): what an inventory lists
// and what an event names.

#include "protocols/Protocol.h"

struct ListedDevice {
    int protocolIndex = 0;
    DeviceRow row;
    QString site{};
};
