#pragma once
// A UDP port held by this test process, and what a scan says when it needs
// that port: the refusal, then this process named as the holder.

#include "scan/UdpReceiver.h"

#include <QFile>
#include <QString>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A socket bound to `port` (0: a free one) on `address` without address
// sharing, as another program holding the port would have it, so a scan's bind
// of the port is refused. Close-on-exec: a program the test starts does not
// hold the port too. Held until release() or the end.
class HeldPort {
public:
    explicit HeldPort(quint16 port, quint32 address = INADDR_ANY)
        : fd_(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(port);
        local.sin_addr.s_addr = htonl(address);
        socklen_t length = sizeof local;
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0 &&
                 ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) == 0;
        port_ = ntohs(local.sin_port);
    }
    ~HeldPort() { release(); }
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    bool bound() const { return bound_; }
    quint16 port() const { return port_; }
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
    bool bound_ = false;
    quint16 port_ = 0;
};

inline QString refusedWhileThisProcessHolds(quint16 port) {
    QFile comm(QStringLiteral("/proc/self/comm"));
    const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
    return QStringLiteral("%1 UDP port %2 is held by %3 (pid %4).")
        .arg(QString::fromLatin1(kBindRefused))
        .arg(port)
        .arg(name)
        .arg(::getpid());
}
