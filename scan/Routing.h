#pragma once
// Which decoder a received datagram goes to. The protocol index is the one in
// force when the datagram is handled, not when it arrived.

#include "scan/Datagram.h"

class DeviceTable;

enum class Decoder { IPAudioModule, Tavelorn, mDNS, SAP, ArtNet, LiveWire };

// The UDP endpoint's datagrams: IP Audio Module is the default branch.
Decoder udpEndpointDecoder(int protocolIndex);
// The multicast receiver's datagrams: mDNS is the default branch.
Decoder multicastReceiverDecoder(int protocolIndex);

void decode(Decoder decoder, int protocolIndex, const Datagram& datagram, DeviceTable& table);

inline void UDPServer1UDPRead(int protocolIndex, const Datagram& datagram, DeviceTable& table) {
    decode(udpEndpointDecoder(protocolIndex), protocolIndex, datagram, table);
}
inline void IdIPMCastClient1IPMCastRead(int protocolIndex, const Datagram& datagram, DeviceTable& table) {
    decode(multicastReceiverDecoder(protocolIndex), protocolIndex, datagram, table);
}
