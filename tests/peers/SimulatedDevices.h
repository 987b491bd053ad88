#pragma once
// The simulator's three devices of each protocol (--count 3 --name NAME) and
// the row a scan lists for each of them, shared by the peer and the
// command-line tests. In the patterns %d is the device number, %a its address.

#include "protocols/Catalogue.h"

#include <ostream>

namespace peers {

struct SimulatedDevices {
    const char* label;
    int protocol;
    const char* name;      // --name
    const char* hostName;  // expected
    const char* mac;
    const char* extra;
};

inline void PrintTo(const SimulatedDevices& c, std::ostream* out) { *out << c.label; }

inline const SimulatedDevices kSimulatedDevices[] = {
    {"IPAudioModule", Protocol::IPAudioModule, "Module %d", "Module %d", "02-4c-56-00-00-0%d", "Firm:01.02"},
    // A name that needs quoting in CSV and JSON.
    {"Tavelorn", Protocol::Tavelorn, "Tav, \"%d\"", "Tav, \"%d\"", "02-4c-56-01-00-0%d", "Simulated device %d at %a"},
    {"NDI", Protocol::NDI, "PC-%d (Camera %d)", "Camera %d", "", "PC-%d "},
    {"DanteController", Protocol::DanteController, "Console %d", "Console %d", "", "default._dante-ddm-c._tcp.local"},
    {"DanteDevice", Protocol::DanteDevice, "Stagebox %d", "Stagebox %d", "", "default._dante-ddm-d._udp.local"},
    {"SAP", Protocol::SAP, "Stream %d", "Stream %d", "", "m=audio 5004 RTP/AVP 96 a=rtpmap:96 L24/48000/2 ptime:1  "},
    {"ArtNet", Protocol::ArtNet, "Node %d", "Node %d", "", "Firm: 258, OEM: 32752"},
    {"LiveWire", Protocol::LiveWire, "Studio %d", "Studio %d", "", " 8ch v2.1"},
};

}  // namespace peers
