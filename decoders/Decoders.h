#pragma once
// The reply decoders: each turns one received datagram into at most one added,
// updated or removed row of the device table. They never fail: a datagram that
// is too short or of the wrong kind is dropped, and no byte at or beyond the
// payload is read.

#include "scan/Datagram.h"

class DeviceTable;

void ParseIPAudioModuleReply(const Datagram& datagram, DeviceTable& table);
void ParseTavelornReply(const Datagram& datagram, DeviceTable& table);
// Reads the protocol index to pick the service (2 NDI, 3 and 4 Dante).
void ParsemDNSReply(const Datagram& datagram, int protocolIndex, DeviceTable& table);
void ParseSAPAnnouncement(const Datagram& datagram, DeviceTable& table);
void ParseArtPollReply(const Datagram& datagram, DeviceTable& table);
void ParseLiveWireReply(const Datagram& datagram, DeviceTable& table);
