#include "decoders/Decoders.h"

// Not decoded yet: datagrams of this format are dropped.
void ParseLiveWireReply(const Datagram&, DeviceTable&) {}
