#pragma once
// A device with the protocol it was found under: what an inventory lists and
// what an event names.

#include "protocols/Protocol.h"

struct ListedDevice {
    int protocolIndex = 0;
    DeviceRow row;
};
