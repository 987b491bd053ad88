// NMOS: the APIs of a broadcast plant's nodes and registries, announced with
// DNS-SD over mDNS. One query on the mDNS group asks for the node, the
// registration (under its name since v1.3 and the one before) and the query
// service.
// Every record of an answer is read: each PTR of those types names an
// instance, and a row per instance shows its API, versions, protocol,
// priority and port from its TXT and SRV records; its host's A record, where
// the message carries it, gives the IP. A TTL-0 PTR (a goodbye) removes the
// instance's row.

#include "protocols/Decoders.h"
#include "protocols/Encoders.h"
#include "protocols/mDNSMessage.h"

#include <QRegularExpression>

#include <array>

namespace {
using namespace mdns;

struct Api {
    std::string_view type;
    const char* name;
};
constexpr std::array<Api, 4> kApis{{
    {"_nmos-node._tcp.local", "Node"},
    {"_nmos-register._tcp.local", "Registration"},
    {"_nmos-registration._tcp.local", "Registration"},  // the name before v1.3
    {"_nmos-query._tcp.local", "Query"},
}};

const std::vector<Browse>& browses() {
    static const std::vector<Browse> all = [] {
        std::vector<Browse> list;
        for (const Api& api : kApis) list.push_back({api.type, api.type});
        return list;
    }();
    return all;
}

const std::vector<std::string_view>& serviceTypes() {
    static const std::vector<std::string_view> types = [] {
        std::vector<std::string_view> list;
        for (const Api& api : kApis) list.push_back(api.type);
        return list;
    }();
    return types;
}

// "Registration API v1.2,v1.3 over http, priority 100, port 8235"; a key that
// is missing (or empty) leaves its part out.
QString extraInfo(ByteView p, const QString&, const ServiceInstance& instance) {
    QString text = QString::fromLatin1(kApis[instance.browse].name) + QStringLiteral(" API");
    if (const QString versions = txtText(p, instance, "api_ver"); !versions.isEmpty()) text += u' ' + versions;
    if (const QString protocol = txtText(p, instance, "api_proto"); !protocol.isEmpty()) text += QStringLiteral(" over ") + protocol;
    if (const QString priority = txtText(p, instance, "pri"); !priority.isEmpty()) text += QStringLiteral(", priority ") + priority;
    if (instance.location) text += QStringLiteral(", port %1").arg(instance.location->port);
    return text;
}

// The API's base address from the row this file made: https when its
// protocol is https, the port when it has one.
RowAddress apiAddress(const DeviceRow& row) {
    static const QRegularExpression secure(QStringLiteral(" over https(,|$)"));
    static const QRegularExpression port(QStringLiteral(", port (\\d{1,5})$"));
    const QRegularExpressionMatch portMatch = port.match(row.extraInfo);
    const QString scheme = secure.match(row.extraInfo).hasMatch() ? QStringLiteral("https://") : QStringLiteral("http://");
    const QString hostPort = portMatch.hasMatch() ? row.ip + u':' + portMatch.captured(1) : row.ip;
    return {scheme + hostPort + QStringLiteral("/x-nmos/"), false};
}

// The simulator's registry answers with its Registration and Query APIs.
QByteArray registryReply(const DeviceFacts& device, const QByteArray&) {
    const std::vector<QByteArray> text{"api_ver=v1.2,v1.3", "api_proto=http", "pri=100"};
    return encodemDNSServiceResponse({{device.name, kApis[1].type, {}, 8235, text}, {device.name, kApis[3].type, {}, 8236, text}},
                                     "sim-nmos-" + std::to_string(device.number) + ".local", device.address);
}

const DeviceRecord kNmosDevice = serviceDevice("nmos", "Sim NMOS Registry %d", registryReply);
}  // namespace

const ProtocolRecord& nmosProtocol() {
    static const ProtocolRecord record = serviceProtocol(
        u"NMOS", [] { return encodeQuery(serviceTypes()); }, decodeNmosAnswers, apiAddress,
        "mDNS query for the NMOS node, registration and query APIs; lists\n"
        "each announced instance (Host name) with its API, versions,\n"
        "protocol, priority and port (Extra Info)",
        "nmos", kNmosDevice);
    return record;
}

void decodeNmosAnswers(const Datagram& datagram, const DecodeFacts& facts, RowChanges& changes) {
    appendInstanceChanges(datagram, facts, browses(), extraInfo, changes);
}
