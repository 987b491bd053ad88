// RAVENNA: devices and their sessions announced with DNS-SD over mDNS as
// RTSP services of two subtypes. One query on the mDNS group asks for both
// subtypes; every record of an answer is read, and each subtype PTR names an
// instance: a row per device or session, its IP from its host's A record
// where the message carries it. A plain RTSP service (no RAVENNA subtype) is
// not listed. A TTL-0 PTR (a goodbye) removes the instance's row.

#include "protocols/Decoders.h"
#include "protocols/Encoders.h"
#include "protocols/mDNSMessage.h"

#include <QRegularExpression>

namespace {
using namespace mdns;

constexpr std::string_view kRtsp = "_rtsp._tcp.local";
constexpr std::string_view kDevices = "_ravenna._sub._rtsp._tcp.local";
constexpr std::string_view kSessions = "_ravenna_session._sub._rtsp._tcp.local";
enum Subtype : std::size_t { Device, Session };  // in the order of browses()

const std::vector<Browse>& browses() {
    static const std::vector<Browse> both{{kDevices, kRtsp}, {kSessions, kRtsp}};
    return both;
}
const std::vector<std::string_view>& subtypes() {
    static const std::vector<std::string_view> both{kDevices, kSessions};
    return both;
}

constexpr QLatin1StringView kSessionLead("session ");

// The session's RTSP address: its host, the SRV port where there is one,
// and its name percent-encoded (RFC 3986: only unreserved bytes stay).
QString sessionAddress(const QString& ip, const ServiceInstance& instance) {
    QString address = QStringLiteral("rtsp://") + ip;
    if (instance.location) address += QStringLiteral(":%1").arg(instance.location->port);
    const QByteArray name(reinterpret_cast<const char*>(instance.label.data()), instance.label.length());
    return address + QStringLiteral("/by-name/") + QString::fromLatin1(name.toPercentEncoding());
}

// "device, RTSP port 9090" or "session rtsp://10.0.0.5:9090/by-name/Stage%20Box%201".
QString extraInfo(ByteView, const QString& ip, const ServiceInstance& instance) {
    if (instance.browse == Session) return kSessionLead + sessionAddress(ip, instance);
    QString text = QStringLiteral("device");
    if (instance.location) text += QStringLiteral(", RTSP port %1").arg(instance.location->port);
    return text;
}

// A session hands its RTSP address to the media program; a device (or a row
// whose address is not one this file makes) opens the web page.
RowAddress rowAddress(const DeviceRow& row) {
    static const QRegularExpression session(QStringLiteral("^rtsp://[0-9.]+(:[0-9]{1,5})?/by-name/[A-Za-z0-9%._~-]*$"));
    if (row.extraInfo.startsWith(kSessionLead)) {
        const QString address = row.extraInfo.mid(kSessionLead.size());
        if (session.match(address).hasMatch()) return {address, true};
    }
    return {QStringLiteral("http://") + row.ip, false};
}

// The simulator's device answers with itself and one session of its own.
QByteArray deviceReply(const DeviceFacts& device, const QByteArray&) {
    const std::vector<MdnsServiceAnnouncement> services{
        {device.name, kRtsp, kDevices, 9090},
        {device.name + " Session 1", kRtsp, kSessions, 9090},
    };
    return encodemDNSServiceResponse(services, "sim-ravenna-" + std::to_string(device.number) + ".local", device.address);
}

const DeviceRecord kRavennaDevice = serviceDevice("ravenna", "Sim RAVENNA %d", deviceReply);
}  // namespace

const ProtocolRecord& ravennaProtocol() {
    static const ProtocolRecord record = serviceProtocol(
        u"RAVENNA", [] { return encodeQuery(subtypes()); }, decodeRavennaAnswers, rowAddress,
        "mDNS query for the RAVENNA device and session subtypes of RTSP;\n"
        "lists each device and session (Host name) with its RTSP port or\n"
        "its session's rtsp:// address (Extra Info)",
        "ravenna", kRavennaDevice);
    return record;
}

void decodeRavennaAnswers(const Datagram& datagram, const DecodeFacts& facts, RowChanges& changes) {
    appendInstanceChanges(datagram, facts, browses(), extraInfo, changes);
}
