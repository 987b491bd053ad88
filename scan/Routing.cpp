/*
 * Chooses a decoder from the protocol index and the kind of receiver, then passes the datagram to
 * that decoder's parser, which gets the device table to work on.
 */
#include "scan/Routing.h"

#include "decoders/Decoders.h"
#include "scan/ProtocolTable.h"

Decoder udpEndpointDecoder(int protocolIndex) {
    switch (protocolIndex) {
    case Protocol::Tavelorn: return Decoder::Tavelorn;
    case Protocol::NDI:
    case Protocol::DanteController:
    case Protocol::DanteDevice: return Decoder::mDNS;
    case Protocol::SAP: return Decoder::SAP;
    case Protocol::ArtNet: return Decoder::ArtNet;
    case Protocol::LiveWire: return Decoder::LiveWire;
    default: return Decoder::IPAudioModule;
    }
}

// An index without its own case falls to mDNS here but to IPAudioModule at the endpoint, so the
// two mappings cannot be merged.
Decoder multicastReceiverDecoder(int protocolIndex) {
    switch (protocolIndex) {
    case Protocol::SAP: return Decoder::SAP;
    case Protocol::LiveWire: return Decoder::LiveWire;
    default: return Decoder::mDNS;
    }
}

void decode(Decoder decoder, int protocolIndex, const Datagram& datagram, DeviceTable& table) {
    switch (decoder) {
    case Decoder::IPAudioModule: ParseIPAudioModuleReply(datagram, table); break;
    case Decoder::Tavelorn: ParseTavelornReply(datagram, table); break;
    // Three protocols share this decoder, so the parser is also given the index.
    case Decoder::mDNS: ParsemDNSReply(datagram, protocolIndex, table); break;
    case Decoder::SAP: ParseSAPAnnouncement(datagram, table); break;
    case Decoder::ArtNet: ParseArtPollReply(datagram, table); break;
    case Decoder::LiveWire: ParseLiveWireReply(datagram, table); break;
    }
}
