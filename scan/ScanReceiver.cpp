/*
 * Turns a scan choice into a set of closed receivers, works out from the machine's interfaces
 * where probes can leave, and sends a protocol's probe from the receiver that hears its answers.
 * receiversOf() groups the protocols by port and group, and reachOf() fills the lists and source
 * address that sendProbe() later reads. Receivers must be opened between receiversOf() and
 * sendProbe(), which uses the endpoint without a check when there is no multicast part.
 */
#include "scan/ScanReceiver.h"

#include "scan/ScanError.h"
#include "scan/ScanInterfaces.h"

#include <algorithm>
#include <optional>

namespace {

const QHostAddress kLimitedBroadcast(QHostAddress::Broadcast);

// Sends `payload` through every interface of `interfaces` (the system's choice
// when there is none). The scan goes on when at least one send left; when every
// one failed, the first failure is the scan's error.
void sendThroughEach(ScanSocket& socket, const QByteArray& payload, const QHostAddress& to, quint16 port,
                     const std::vector<InterfaceInfo>& interfaces) {
    if (interfaces.empty()) {
        try {
            socket.sendTo(payload, to, port);
        } catch (const ScanError& error) {
            throw noInterfaceUp(error);
        }
        return;
    }
    std::optional<ScanError> firstFailure;
    bool sent = false;
    for (const InterfaceInfo& iface : interfaces) {
        try {
            socket.sendTo(payload, to, port, iface.index);
            sent = true;
        } catch (const ScanError& error) {
            if (!firstFailure) firstFailure = error;
        }
    }
    // The list is not empty here, so with nothing sent at least one turn stored a failure and the
    // dereference holds. If the second of three interfaces sends, the errors of the other two are
    // dropped.
    if (!sent) throw firstFailure->as(ScanError::Kind::SendRefused);
}

}  // namespace

bool ScanReceiver::listensOn(int interfaceIndex) const {
    return endpoint ? acceptInterface == 0 || acceptInterface == interfaceIndex
                    : multicast && multicast->joinedOn(interfaceIndex);
}

std::vector<ScanReceiver> receiversOf(ScanChoice choice) {
    std::vector<ScanReceiver> receivers;
    auto add = [&](int protocol) {
        const ProtocolRecord& record = protocolRecord(protocol);
        const QHostAddress group = record.isMulticast() ? QHostAddress(QString::fromLatin1(record.group)) : QHostAddress();
        auto same = std::find_if(receivers.begin(), receivers.end(),
                                 [&](const ScanReceiver& r) { return r.port == record.port && r.group == group; });
        if (same == receivers.end()) {
            // The search result is replaced by what emplace returns, since growing the vector can
            // invalidate earlier iterators.
            same = receivers.emplace(receivers.end());
            same->group = group;
            same->port = record.port;
        }
        // Once one protocol of the port sets the flag it stays set, whatever the later ones say.
        same->usesInterfaceChoice = same->usesInterfaceChoice || record.usesInterfaceChoice;
        same->protocols.push_back(protocol);
    };
    if (choice.isAll()) {
        for (const int protocol : kProtocolIndexes) add(protocol);
    } else {
        add(choice.index());
    }
    return receivers;
}

Reach reachOf(const std::vector<InterfaceInfo>& all, const QString& bindAddress) {
    Reach reach;
    reach.interfaces = scanInterfaces(all);
    reach.domains = onePerBroadcastDomain(reach.interfaces);
    if (!meansEveryInterface(bindAddress)) {
        reach.source = QHostAddress(bindAddress);
        // The search goes over `all`, not the narrowed list in reach.interfaces. With no match
        // chosenInterface stays 0 while the source is kept.
        if (const std::optional<InterfaceInfo> chosen = interfaceHolding(reach.source, all))
            reach.chosenInterface = chosen->index;
    }
    return reach;
}

bool isIPv4Multicast(const QHostAddress& address) {
    bool ok = false;
    const quint32 ip = address.toIPv4Address(&ok);
    return ok && (ip >> 28) == 0xE;
}

void sendProbe(const ScanReceiver& receiver, int protocol, const Reach& reach, bool chosen) {
    const ProtocolRecord& record = protocolRecord(protocol);
    const QByteArray payload = record.probe();
    if (payload.isEmpty()) return;
    if (receiver.multicast) {
        sendThroughEach(receiver.multicast->sender(), payload, receiver.group, record.probePort, reach.domains);
    } else if (!chosen) {
        sendThroughEach(*receiver.endpoint, payload, kLimitedBroadcast, record.probePort, reach.domains);
    } else {
        try {
            // A single send with no other interface to fall back on, so its failure is thrown at
            // once.
            receiver.endpoint->sendTo(payload, kLimitedBroadcast, record.probePort, reach.chosenInterface, reach.source);
        } catch (const ScanError& error) {
            if (reach.interfaces.empty()) throw noInterfaceUp(error);
            throw error.as(ScanError::Kind::SendRefused);
        }
    }
}
