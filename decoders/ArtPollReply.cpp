#include "decoders/Decoders.h"

// Not decoded yet: datagrams of this format are dropped.
void ParseArtPollReply(const Datagram&, DeviceTable&) {}
