#pragma once
// What the devices of each protocol send: the encoder of every reply the
// decoders read, kept in the protocol's file beside its decoder and written
// with the same named offsets, and the record that tells a simulated device
// how to answer. The simulator and the tests build their replies here.

#include "protocols/Protocol.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string_view>
#include <vector>

// The IP Audio Module reply's two layouts (the shifted one has every field
// from offset 24 on one byte later).
enum class ModuleLayout { Plain, Shifted };

// One device as its replies describe it.
struct DeviceFacts {
    int number = 1;
    std::uint32_t address = 0;  // host order
    QByteArray name;
    QByteArray extra;  // Tavelorn remainder, LiveWire info
    QByteArray mac;    // six bytes
    std::uint16_t firmware = 0;
    std::uint16_t oem = 0;
    ModuleLayout layout = ModuleLayout::Plain;
};

// How a device of a protocol answers (the simulator's side of the record).
struct DeviceRecord {
    // The protocol's names on the simulator's command line.
    const char* names[2] = {};
    // The device name template (%d number, %a address); nullptr for
    // "Sim <label> %d". The extra text's template; nullptr for the common one.
    const char* nameTemplate = nullptr;
    const char* extraTemplate = nullptr;
    // Whether `payload`, heard at the record's probe port, asks a device of
    // `record` to answer; `question` receives what the reply repeats of it.
    // nullptr: the protocol's devices announce and hear nothing.
    bool (*hears)(const ProtocolRecord& record, const QByteArray& payload, QByteArray& question) = nullptr;
    // The reply of a device to `question`, or its announcement.
    QByteArray (*reply)(const DeviceFacts& device, const QByteArray& question) = nullptr;
    // Whether the reply repeats the question (built per probe, else once).
    bool replyRepeatsQuestion = false;
    // An announcing protocol's withdrawal, sent when the device stops.
    QByteArray (*withdrawal)(const DeviceFacts& device) = nullptr;
    // A multicast protocol whose question from another port than its own is
    // a one-shot query, answered to the asker.
    bool answersOneShotQueries = false;
    int multicastHops = 16;
};

// Whether `payload` is the record's probe byte for byte.
bool isOwnProbe(const ProtocolRecord& record, const QByteArray& payload, QByteArray& question);

// The "02-4c-56-06-00-07" text of a six-byte MAC address.
QByteArray macAddressText(const QByteArray& mac);
// The dotted text of an IPv4 address in host order.
QString ipv4AddressText(std::uint32_t address);

// IP Audio Module. `firmware` holds the part printed before the dot in its
// high byte, the part after it in its low byte; the name is cut to 255 bytes.
QByteArray encodeIPAudioModuleReply(const QByteArray& mac, std::uint16_t firmware, const QByteArray& name,
                                    ModuleLayout layout);

// Tavelorn: host-name line CR LF, MAC-address line CR LF, remainder.
QByteArray encodeTavelornReply(const QByteArray& hostName, const QByteArray& macAddress, const QByteArray& remainder);

// A 239-byte ArtPollReply. The short name is cut to 17 bytes, the long name to 63.
struct ArtNode {
    std::uint32_t address = 0;  // host order
    std::uint16_t firmware = 0;
    std::uint16_t oem = 0;
    QByteArray shortName;
    QByteArray longName;
    QByteArray mac;
};
inline constexpr int kArtPollReplySize = 239;
QByteArray encodeArtPollReply(const ArtNode& node);

// A LiveWire advertisement: a lead-in, the quoted device name, then `info`.
QByteArray encodeLiveWireAdvertisement(const QByteArray& name, const QByteArray& info);

// An mDNS response with one shared PTR answer: the owner is `ownerName`
// (labels in wire form, ending in the root label), the data the instance
// label, cut to 63 bytes, followed by a pointer back to the owner name.
QByteArray encodemDNSPtrResponse(const QByteArray& ownerName, const QByteArray& instance);

// One DNS-SD service instance as a responder announces it.
struct MdnsServiceAnnouncement {
    QByteArray instance;            // its name: the first label of its full name
    std::string_view type;          // "_nmos-register._tcp.local"
    std::string_view subtype = {};  // "_ravenna._sub._rtsp._tcp.local", or none
    std::uint16_t port = 0;
    std::vector<QByteArray> text = {};  // TXT "key=value" strings
};
// A response that announces `services` of the host `hostName` (dotted) at
// `address` (host order): for each a PTR (from its subtype where it has one),
// SRV and TXT record, then the host's A record; with `goodbye` every TTL is 0.
// Names are written whole, without compression.
QByteArray encodemDNSServiceResponse(const std::vector<MdnsServiceAnnouncement>& services, std::string_view hostName,
                                     std::uint32_t address, bool goodbye = false);

// The SDP text of one L24/48000/2 stream announced by `origin` (host order).
QByteArray encodeSdpSession(const QByteArray& sessionName, std::uint32_t origin, int number);
// A SAP packet (version 1, IPv4 origin, no authentication) carrying `sdp`.
QByteArray encodeSAPPacket(std::uint32_t origin, std::uint16_t messageIdHash, const QByteArray& sdp, bool deletion);

// An E1.31 universe discovery packet: one page of a source's universe list
// (at most 512 universes; the CID is cut or padded to 16 bytes, the name cut
// to 64 bytes, its zero end dropped when it fills them all).
struct SacnSource {
    QByteArray cid;
    QByteArray name;
    std::uint8_t page = 0;
    std::uint8_t lastPage = 0;
    std::vector<std::uint16_t> universes;
};
QByteArray encodeSACNDiscovery(const SacnSource& source);

// A PTP version 2 Announce message (64 bytes) of the port `clockIdentity`:1 in `domain`.
struct PtpAnnounce {
    QByteArray clockIdentity;        // eight bytes
    QByteArray grandmasterIdentity;  // eight bytes
    std::uint8_t domain = 0;
    std::int8_t logMessageInterval = 1;
    std::uint8_t priority1 = 128;
    std::uint8_t clockClass = 248;
    std::uint8_t clockAccuracy = 0xFE;
    std::uint16_t variance = 0xFFFF;
    std::uint8_t priority2 = 128;
    std::uint16_t stepsRemoved = 0;
    std::uint8_t timeSource = 0xA0;
};
QByteArray encodePTPAnnounce(const PtpAnnounce& announce);
// The clock identity EUI-64 makes of a six-byte MAC address (ff fe in the middle).
QByteArray clockIdentityOfMac(const QByteArray& mac);
