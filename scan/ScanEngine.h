#pragma once
// The scan engine: starts a scan of one protocol (or of all of them), keeps
// the matching receivers open, and routes every datagram it takes in to the
// decoders of the receiver it came through. A scan has a set of receivers, one
// per port and group of its protocols: a scan of one protocol is a set of one.
// A receiver is an endpoint (a port of the broadcast family, made anew by
// every scan) or a multicast receiver (MulticastSockets; a scan of one
// protocol keeps the open receiver of the scan before when its group and port
// are the same). An endpoint holds its port alone, so a second program (or
// copy) cannot bind it and take its unicast replies unseen; a multicast
// receiver shares its port. Every row it adds or hears again is stamped with its
// protocol, the time and the host's address on the interface the datagram
// arrived through. The receive loops run on threads of their own and hand
// datagrams to the thread that owns the engine through a bounded queue
// (DatagramInbox), so no reply is lost while that thread is busy.
//
// Interfaces: a probe leaves once per broadcast domain through the IPv4
// interfaces that are up (not loopback), and the multicast receiver joins its
// group on each of them, so a scan works on a network without a default route.
// The receiver is open and joined before a multicast probe leaves (from the
// receiver's own socket and port), so an answer that comes at once is heard.
// A join the system refuses on one interface costs that interface only; the
// receiver takes more sockets where one socket may not join more groups. With
// an address chosen for protocols 0 and 1 the probe leaves through that
// address's interface only and the endpoint takes in only what arrives there
// (unicast and broadcast alike). A send fails only when it could leave through
// none of them; with no interface up the scan fails, saying so. While it
// stays open, the multicast receiver joins its group (by the same rule) on
// interfaces that come up or get an address, and leaves those that vanish,
// checked every 2 seconds.
//
// Every datagram carries the scan it was taken in during; one of an earlier
// scan is dropped, never decoded under the new protocol. So is any datagram
// equal to one of the probes (this machine's or another scanner's). The queue
// from the receive loops to the engine's thread is bounded; what it cannot
// hold is dropped. Each of these is counted in the receive statistics. The
// local address of the table's own-address check is asked of the system at
// most once a second.

#include "protocols/ScanChoice.h"
#include "scan/ScanError.h"
#include "scan/ScanStatus.h"

#include <QObject>
#include <QString>

#include <memory>

class DeviceTable;
class Transport;

// What the window needs of a scanner; tests put a fake in its place.
class ScanControl {
public:
    virtual ~ScanControl() = default;
    // A scan start: clears the table, takes `choice`, replaces the UDP
    // endpoint, sends the probe once and leaves the protocol's receiver open.
    // `bindAddress` is the chosen local address for protocols 0 and 1, or
    // empty for every interface. Throws ScanError; what was done before the
    // error stays done.
    //
    // ScanChoice::all() scans every protocol at once: a receiver for each port
    // (and group), every probe, and each datagram decoded by the protocols of
    // the receiver it came through (on the mDNS port, by the service it
    // names), each protocol's rules applying among its own rows. A port that
    // cannot be opened or a probe that cannot leave fails its protocols only:
    // the scan goes on and throws ProtocolsFailed naming them; ScanError when
    // nothing could listen.
    virtual void startScan(ScanChoice choice, const QString& bindAddress) = 0;
    // Sends the probes of the scan in force again, keeping the table and the
    // open receivers. Throws ScanError as startScan does.
    virtual void probeAgain() = 0;
    virtual ScanChoice choice() const = 0;
    // The latest scan as the status line tells it; nothing known by default.
    virtual ScanStatus status() const { return {}; }
};

struct ReceiveStats {
    qint64 datagramsHandled = 0;   // decoded since the engine was made
    int requestedBufferBytes = 0;  // asked of the system for each receiving socket
    int effectiveBufferBytes = 0;  // the smallest the system granted to an open socket; 0 when none is open
    int repliesHeld = 0;           // how many 239-byte replies that buffer holds
    qint64 kernelDrops = 0;        // datagrams the system dropped on the engine's sockets, where it tells
    qint64 earlierScanDrops = 0;   // taken in before the scan in force started, dropped unread
    qint64 probeDrops = 0;         // equal to one of the probes, dropped unread
    qint64 queueDrops = 0;         // found the queue to the engine's thread full, dropped
    qint64 decoderFaults = 0;      // ended in an error inside a decoder (never expected)
    qint64 malformed = 0;          // of a protocol's format but not whole, changed nothing (DecodeFacts::malformed)
    int joinedInterfaces = 0;      // interfaces the open multicast receiver joined its group on
    int failedJoins = 0;           // interfaces the system refused the latest joins on
    int refusedOptions = 0;        // socket options the system refused on the open sockets
};

class ScanEngine : public QObject, public ScanControl {
    Q_OBJECT
public:
    // On the machine's own network.
    explicit ScanEngine(DeviceTable& table, QObject* parent = nullptr);
    // On `transport` (a fake one in tests).
    ScanEngine(DeviceTable& table, std::unique_ptr<Transport> transport, QObject* parent = nullptr);
    ~ScanEngine() override;

    void startScan(ScanChoice choice, const QString& bindAddress) override;
    ScanChoice choice() const override;

    // A multicast receiver joins interfaces that came up; a receiver of a scan
    // of every protocol that could not open tries again.
    void probeAgain() override;

    // Closes both receivers (the disabled 5-second timer's stop).
    void stop();

    // Receiver state after a scan of one protocol, for tests and tools: its
    // endpoint, and the multicast receiver it (or the scan before) left open.
    // The port and group are those of the latest scan that used them.
    bool udpEndpointOpen() const;
    quint16 udpEndpointPort() const;
    bool multicastReceiverOpen() const;
    QString multicastGroup() const;
    quint16 multicastPort() const;
    ReceiveStats receiveStats() const;
    ScanStatus status() const override;

signals:
    // Emitted after a batch of datagrams was decoded.
    void datagramsHandled(int count);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
