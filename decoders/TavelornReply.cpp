#include "decoders/Decoders.h"

// Not decoded yet: datagrams of this format are dropped.
void ParseTavelornReply(const Datagram&, DeviceTable&) {}
