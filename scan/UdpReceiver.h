#pragma once
// One IPv4 UDP socket of the scan engine with the loop that takes its datagrams
// in on a thread of its own. The socket is bound to every address (0.0.0.0),
// with address sharing where asked (the mDNS receiver shares its port with a
// responder on the same host); it carries the broadcast permission and asks for a large receive
// buffer so a burst of replies survives a busy reader. The loop drains every
// pending datagram at each wake-up and hands them over in batches; it never
// waits for the receiver of the batch.

#include "scan/ScanError.h"
#include "scan/Transport.h"

#include <QByteArray>
#include <QHostAddress>

#include <memory>

// Why the system refused a bind.
enum class BindRefusal { InUse, NotPermitted, Other };
// A refused bind: kBindRefused, followed for a port in use by who holds it,
// where the system tells (ScanError::Kind::PortHeld), and for a port below
// 1024 the program may not bind by why and how to allow it (BindRefused).
ScanError bindRefused(quint16 port, BindRefusal refusal);
// "UDP port 320 is below 1024: ..." with the command that allows `program`.
QString privilegedPortText(quint16 port, const QString& program);

// Asked of the system for each receiving socket.
inline constexpr int kRequestedReceiveBuffer = 4 * 1024 * 1024;
// What one 239-byte reply costs of a receive buffer (the kernel's accounting).
inline constexpr int kBufferCostOfReply = 1280;
// A receive loop waits at most this long at a time, so a close is noticed even
// where it cannot be woken.
inline constexpr int kLoopWaitMs = 1000;

class UdpReceiver : public ScanSocket {
public:
    using Sink = DatagramSink;
    using Options = SocketOptions;

    // Opens and binds the socket. Throws ScanError (bindRefused() when the
    // bind is refused, the system's text for any other failure, a refused
    // address sharing, broadcast permission or arrival-interface report among them).
    UdpReceiver(const Options& options, Sink sink);
    // Stops the loop (waking it) and closes the socket. Batches the loop had
    // handed over stay with their receiver.
    ~UdpReceiver() override;

    UdpReceiver(const UdpReceiver&) = delete;
    UdpReceiver& operator=(const UdpReceiver&) = delete;

    void sendTo(const QByteArray& payload, const QHostAddress& to, quint16 port, int interfaceIndex = 0,
                const QHostAddress& source = {}) override;
    // On Linux a join where this socket is a member already succeeds.
    void joinGroup(const QHostAddress& group, int interfaceIndex) override;
    void leaveGroup(const QHostAddress& group, int interfaceIndex) override;
    void listen() override;

    quint16 port() const override;
    bool listening() const override;
    int receiveBufferBytes() const override;
    qint64 kernelDrops() const override;
    // Counted here: a refused receive buffer size, drop count or delivery of
    // joined groups only.
    int refusedOptions() const override;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};
