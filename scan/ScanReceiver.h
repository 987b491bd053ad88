#pragma once
// The receivers of a scan: one per port (and group) of its protocols, so a
// scan of one protocol is a set of one and a scan of all a set of six. A
// receiver is an endpoint (a port of the broadcast family) or a multicast
// receiver, and the probes of its protocols leave from its own socket, so
// the answers come back to the port it listens at.

#include "protocols/ScanChoice.h"
#include "scan/DatagramInbox.h"
#include "scan/MulticastSockets.h"
#include "scan/Transport.h"

#include <QHostAddress>

#include <memory>
#include <vector>

struct ScanReceiver {
    DatagramInbox::Source id = 0;  // what its datagrams say they came through
    QHostAddress group;            // null for a port of the broadcast family
    quint16 port = 0;
    bool usesInterfaceChoice = false;  // one of its protocols listens on the chosen address only
    std::vector<int> protocols;        // heard here, in catalogue order
    std::unique_ptr<ScanSocket> endpoint;
    int acceptInterface = 0;  // the endpoint takes in only what arrives here; 0: every interface
    std::unique_ptr<MulticastSockets> multicast;

    bool isOpen() const { return endpoint || multicast; }
    bool isMulticast() const { return !group.isNull(); }
    // True when it is open and takes in what arrives through the interface.
    bool listensOn(int interfaceIndex) const;
    template <typename Visit>
    void forEachSocket(Visit visit) const {
        if (endpoint) visit(*endpoint);
        if (multicast) multicast->forEachSocket(visit);
    }
};

// The receivers of `choice`, closed and without ids.
std::vector<ScanReceiver> receiversOf(ScanChoice choice);

// Where a start's probes leave and its receivers listen.
struct Reach {
    std::vector<InterfaceInfo> interfaces;  // up, loopback aside
    std::vector<InterfaceInfo> domains;     // one of them per broadcast domain
    QHostAddress source;                    // the chosen address; null: every interface
    int chosenInterface = 0;                // the interface holding it; 0: none does
};

// The reach of a scan on a machine with interfaces `all` for the chosen
// address `bindAddress` (empty, or one that means every interface).
Reach reachOf(const std::vector<InterfaceInfo>& all, const QString& bindAddress);

bool isIPv4Multicast(const QHostAddress& address);

// Sends the probe of `protocol` (if it has one) from the open `receiver`: to
// its group once per broadcast domain, or broadcast through the chosen
// address's interface (`chosen`) or once per domain. Throws ScanError when it
// could leave through none; with no interface up, saying so.
void sendProbe(const ScanReceiver& receiver, int protocol, const Reach& reach, bool chosen);
