#pragma once
// What the scan engine needs of the network, behind a small interface: open a
// UDP socket at a port (its datagrams go to a sink, in batches, from a thread
// of the socket's own), join a group on an interface, send through an
// interface, and list the machine's interfaces. The system's transport
// (SystemTransport) is made of UdpReceiver sockets; tests put a fake in its
// place that records what was sent and injects datagrams.

#include "core/Datagram.h"
#include "scan/ScanInterfaces.h"

#include <QByteArray>
#include <QHostAddress>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

using DatagramSink = std::function<void(std::vector<Datagram>&& batch)>;

struct SocketOptions {
    quint16 port = 0;             // 0: any free port
    int acceptInterface = 0;      // take in only datagrams that arrived here; 0: any interface
    bool deliverEmpty = true;     // hand over datagrams without payload
    // Shares the port with other sockets that share it too. Off, the bind is
    // refused while any socket holds the port, and none can bind it after.
    bool shareAddress = true;
    // Each datagram is stamped with this counter's value when it is taken in.
    const std::atomic<quint64>* scanGeneration = nullptr;
};

// One UDP socket bound to every address at a port, with the broadcast
// permission and, as asked, address sharing. Closed when destroyed; batches handed over before
// stay with their sink.
class ScanSocket {
public:
    virtual ~ScanSocket() = default;
    // Sends `payload` once to `to`:`port`, out of the interface `interfaceIndex`
    // (0: the system chooses by its routes) from `source` (null: the
    // interface's address). Throws ScanError with the system's text.
    virtual void sendTo(const QByteArray& payload, const QHostAddress& to, quint16 port, int interfaceIndex = 0,
                        const QHostAddress& source = {}) = 0;
    // Joins `group` on the interface `interfaceIndex` (0: the system chooses).
    // Throws ScanError with the system's text.
    virtual void joinGroup(const QHostAddress& group, int interfaceIndex) = 0;
    // Leaves `group` on the interface `interfaceIndex`, also one that no longer
    // exists (its membership still counts against the system's limit per
    // socket). Failures are ignored.
    virtual void leaveGroup(const QHostAddress& group, int interfaceIndex) = 0;
    // Starts handing datagrams to the sink. Sends and joins may come before or after.
    virtual void listen() = 0;

    virtual quint16 port() const = 0;
    virtual bool listening() const = 0;
    virtual int receiveBufferBytes() const = 0;
    // Datagrams the system dropped on this socket for want of buffer, where it tells.
    virtual qint64 kernelDrops() const = 0;
    // Socket options the system refused that the socket can do without.
    virtual int refusedOptions() const = 0;
};

class Transport {
public:
    virtual ~Transport() = default;
    // Opens and binds a socket. Throws ScanError (kBindRefused, for a port in
    // use followed by who holds it, when the bind is refused; the system's text
    // for any other failure).
    virtual std::unique_ptr<ScanSocket> open(const SocketOptions& options, DatagramSink sink) = 0;
    // Every interface of the machine, in the order the system lists them.
    virtual std::vector<InterfaceInfo> interfaces() = 0;
};

// The machine's own network: UdpReceiver sockets and the system's interfaces.
std::unique_ptr<Transport> systemTransport();
