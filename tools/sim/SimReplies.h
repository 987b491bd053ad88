#pragma once
// What a simulated device puts on the wire: the reply to each probe of the
// scanner, the SAP announcement, and the recognition of the probes themselves.
// Pure byte building, no socket, so the tests decode exactly what the simulator
// sends.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

namespace sim {

// A locally administered MAC address that names the protocol and the device.
QByteArray deviceMac(int protocol, int number);
// "02-4c-56-06-00-01": lowercase hexadecimal pairs joined by hyphens.
QString macText(const QByteArray& mac);

enum class ModuleLayout { Plain, Shifted };

// The reply to the IP Audio Module probe. `firmware` holds the part printed
// before the dot in its high byte and the part after it in its low byte.
QByteArray ipAudioModuleReply(const QByteArray& mac, std::uint16_t firmware, const QByteArray& name,
                              ModuleLayout layout);

// The three-line text reply of a Tavelorn device: NAME CR LF MAC CR LF EXTRA.
QByteArray tavelornReply(const QByteArray& name, const QByteArray& mac, const QByteArray& extra);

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
QByteArray artPollReply(const ArtNode& node);

// A LiveWire advertisement: a lead-in, the quoted device name, then `info`.
QByteArray liveWireAdvertisement(const QByteArray& name, const QByteArray& info);

// An mDNS response with one PTR answer: the owner is `ownerName` (labels in
// wire form, ending in the root label), the data the instance label followed by
// a pointer back to the owner name. Instance labels are cut to 63 bytes.
QByteArray mdnsPtrResponse(const QByteArray& ownerName, const QByteArray& instance);

// The SDP text of one L24/48000/2 stream announced by `origin` (host order).
QByteArray sdpSession(const QByteArray& sessionName, std::uint32_t origin, int number);
// A SAP packet (version 1, IPv4 origin, no authentication) carrying `sdp`.
QByteArray sapPacket(std::uint32_t origin, std::uint16_t messageIdHash, const QByteArray& sdp,
                     bool deletion);

// The service of an mDNS PTR query that a simulated device answers: the
// protocol index (2, 3 or 4) and the queried name in wire form, which becomes the
// answer's owner name. Names compare case-insensitively as dotted text, so the
// one-label "default._dante-ddm-c" and the two labels "default", "_dante-ddm-c"
// both match.
struct mDNSQuestion {
    int protocol;
    QByteArray name;
};
// Every PTR (or ANY) question of a query that names one of the three services.
QList<mDNSQuestion> mdnsQuestions(const QByteArray& message);

// Whether `payload` is the probe a device of `protocol` answers (0, 1, 6 and 7;
// the mDNS protocols go through mdnsQuestions, SAP has no probe).
bool isProbe(int protocol, const QByteArray& payload);

// "Node %d" -> "Node 7": %d is the device number, %a its address, %% a percent sign.
QByteArray expandTemplate(const QString& pattern, int number, std::uint32_t address);
QString addressText(std::uint32_t address);

}  // namespace sim
