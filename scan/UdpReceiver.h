#pragma once
// One IPv4 UDP socket of the scan engine with the loop that takes its datagrams
// in on a thread of its own. The socket is bound to every address (0.0.0.0) with
// address sharing, so the mDNS receiver shares port 5353 with a responder on the
// same host; it carries the broadcast permission and asks for a large receive
// buffer so a burst of replies survives a busy reader. The loop drains every
// pending datagram at each wake-up and hands them over in batches; it never
// waits for the receiver of the batch.

#include "scan/Datagram.h"

#include <QByteArray>
#include <QHostAddress>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

inline const char* const kBindRefused = "Could not bind socket. Address and port are already in use.";

// kBindRefused, followed for a port in use by who holds it, where the system tells.
QString bindRefusedMessage(quint16 port, bool inUse);
inline const char* const kInvalidMulticastGroup = "The supplied IP address is not a valid multicast address.";

// Asked of the system for each receiving socket.
inline constexpr int kRequestedReceiveBuffer = 4 * 1024 * 1024;
// What one 239-byte reply costs of a receive buffer (the kernel's accounting).
inline constexpr int kBufferCostOfReply = 1280;
// A receive loop waits at most this long at a time, so a close is noticed even
// where it cannot be woken.
inline constexpr int kLoopWaitMs = 1000;

class UdpReceiver {
public:
    using Sink = std::function<void(std::vector<Datagram>&& batch)>;

    struct Options {
        quint16 port = 0;             // 0: any free port
        int acceptInterface = 0;      // take in only datagrams that arrived here; 0: any interface
        bool deliverEmpty = true;     // hand over datagrams without payload
        // Each datagram is stamped with this counter's value when it is taken in.
        const std::atomic<quint64>* scanGeneration = nullptr;
    };

    // Opens and binds the socket. Throws ScanError (bindRefusedMessage when the
    // bind is refused, the system's text for any other failure, a refused
    // address sharing, broadcast permission or arrival-interface report among them).
    UdpReceiver(const Options& options, Sink sink);
    // Stops the loop (waking it) and closes the socket. Batches the loop had
    // handed over stay with their receiver.
    ~UdpReceiver();

    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    // Sends `payload` once to `to`:`port`, out of the interface `interfaceIndex`
    // (0: the system chooses by its routes) from `source` (null: the
    // interface's address). Throws ScanError with the system's text.
    void sendTo(const QByteArray& payload, const QHostAddress& to, quint16 port, int interfaceIndex = 0,
                const QHostAddress& source = {});
    // Joins `group` on the interface `interfaceIndex` (0: the system chooses).
    // Throws ScanError with the system's text. On Linux a join where this
    // socket is a member already succeeds.
    void joinGroup(const QHostAddress& group, int interfaceIndex);
    // Leaves `group` on the interface `interfaceIndex`, also one that no longer
    // exists (its membership still counts against the system's limit per
    // socket). Failures are ignored.
    void leaveGroup(const QHostAddress& group, int interfaceIndex);
    // Starts the receive loop. Sends and joins may come before or after.
    void listen();

    quint16 port() const;
    bool listening() const;
    int receiveBufferBytes() const;
    // Datagrams the system dropped on this socket for want of buffer, where it tells.
    qint64 kernelDrops() const;
    // Socket options the system refused that the socket can do without (the
    // receive buffer size, the drop count, delivery of joined groups only).
    int refusedOptions() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
