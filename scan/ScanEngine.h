#pragma once
// The scan engine: starts a scan of one protocol, keeps the matching receiver
// open, and routes every datagram it takes in to the decoder of the protocol
// index in force when the datagram is handled. It owns the UDP endpoint (made
// anew by every scan) and the multicast receiver (made once); the receive loops
// run on threads of their own and hand datagrams to the thread that owns the
// engine, so no reply is lost while that thread is busy.
//
// Interfaces: a probe leaves once through every IPv4 interface that is up (not
// loopback), and the multicast receiver joins its group on each of them, so a
// scan works on a network without a default route. With an address chosen for
// protocols 0 and 1 the probe leaves through that address's interface only and
// the endpoint takes in only what arrives there (unicast and broadcast alike).
// A send fails only when it could leave through none of them; with no interface
// up it is left to the system, which then reports that no route exists.
//
// The machine's own probe coming back from any of its interfaces (the same
// bytes, from the port it was sent from, at one of its addresses) is dropped
// before routing. The local address of the table's own-address check is asked
// of the system at most once a second.

#include "scan/ScanStatus.h"

#include <QObject>
#include <QString>

#include <memory>
#include <stdexcept>

class DeviceTable;

// A platform error during a scan start, with the message to show the user.
class ScanError : public std::runtime_error {
public:
    explicit ScanError(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    QString message() const { return message_; }

private:
    QString message_;
};

// What the window needs of a scanner; tests put a fake in its place.
class ScanControl {
public:
    virtual ~ScanControl() = default;
    // A scan start: clears the table, takes `protocolIndex` (-1 when no protocol
    // is selected), replaces the UDP endpoint, sends the probe once and leaves
    // the protocol's receiver open. `bindAddress` is the chosen local address
    // for protocols 0 and 1, or empty for every interface. Throws ScanError;
    // what was done before the error stays done.
    virtual void startScan(int protocolIndex, const QString& bindAddress) = 0;
    virtual int ProtocolIndex() const = 0;
    // The latest scan as the status line tells it; nothing known by default.
    virtual ScanStatus status() const { return {}; }
};

struct ReceiveStats {
    qint64 datagramsHandled = 0;   // decoded since the engine was made
    int requestedBufferBytes = 0;  // asked of the system for each receiving socket
    int effectiveBufferBytes = 0;  // the smallest the system granted to an open socket; 0 when none is open
    int repliesHeld = 0;           // how many 239-byte replies that buffer holds
    qint64 kernelDrops = 0;        // datagrams the system dropped on the open sockets, where it tells
};

class ScanEngine : public QObject, public ScanControl {
    Q_OBJECT
public:
    explicit ScanEngine(DeviceTable& table, QObject* parent = nullptr);
    ~ScanEngine() override;

    void startScan(int protocolIndex, const QString& bindAddress) override;
    int ProtocolIndex() const override;

    // Sends the probe of the scan in force again, keeping the table and the
    // open receivers (a multicast receiver joins interfaces that came up).
    // Throws ScanError as startScan does.
    void probeAgain();

    // Closes both receivers (the disabled 5-second timer's stop).
    void stop();

    // Receiver state after a scan, for tests and tools.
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
    // Sends the scan's probe and opens what listens for the answers; an open
    // endpoint or receiver stays as it is.
    void probeAndListen();

    struct Impl;
    std::unique_ptr<Impl> d;
};
