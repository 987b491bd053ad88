#pragma once
// A transport for the scan engine's unit tests: no socket, no root. It lists
// the interfaces a test gives it, records every send and join, refuses binds
// of held ports and joins where told, and injects datagrams into the open
// sockets' sinks as a receive loop would (stamped with the scan in force).

#include "scan/ScanError.h"
#include "scan/Transport.h"

#include <QString>

#include <algorithm>
#include <memory>
#include <set>
#include <vector>

class FakeTransport final : public Transport {
public:
    struct Sent {
        QByteArray payload;
        QHostAddress to;
        quint16 port = 0;
        int interfaceIndex = 0;
        quint16 fromPort = 0;
    };
    struct Joined {
        QHostAddress group;
        int interfaceIndex = 0;
    };

    class Socket final : public ScanSocket {
    public:
        Socket(FakeTransport& transport, const SocketOptions& options, DatagramSink sink)
            : transport_(transport), options_(options), sink_(std::move(sink)) {
            transport_.sockets_.push_back(this);
        }
        ~Socket() override { std::erase(transport_.sockets_, this); }

        void sendTo(const QByteArray& payload, const QHostAddress& to, quint16 port, int interfaceIndex,
                    const QHostAddress&) override {
            if (transport_.refusedSends.contains(interfaceIndex))
                throw ScanError(QStringLiteral("Network is unreachable"));
            transport_.sent.push_back({payload, to, port, interfaceIndex, options_.port});
        }
        void joinGroup(const QHostAddress& group, int interfaceIndex) override {
            if (joinedOn(group, interfaceIndex)) return;  // a member already: as Linux answers
            if (transport_.refusedJoins.contains(interfaceIndex) ||
                int(joins.size()) >= transport_.membershipsPerSocket)
                throw ScanError(QStringLiteral("No buffer space available"));
            joins.push_back({group, interfaceIndex});
        }
        void leaveGroup(const QHostAddress& group, int interfaceIndex) override {
            std::erase_if(joins, [&](const Joined& j) { return j.group == group && j.interfaceIndex == interfaceIndex; });
            ++transport_.leaves;
        }
        bool joinedOn(const QHostAddress& group, int interfaceIndex) const {
            return std::any_of(joins.begin(), joins.end(),
                               [&](const Joined& j) { return j.group == group && j.interfaceIndex == interfaceIndex; });
        }
        void listen() override { listening_ = true; }
        quint16 port() const override { return options_.port; }
        bool listening() const override { return listening_; }
        int receiveBufferBytes() const override { return 8 * 1024 * 1024; }
        qint64 kernelDrops() const override { return 0; }
        int refusedOptions() const override { return 0; }

        // As the receive loop hands over what it took in now.
        void deliver(const QByteArray& payload, const QString& fromIP, quint16 fromPort, int arrival) {
            if (!listening_) return;
            if (options_.acceptInterface != 0 && arrival != options_.acceptInterface) return;
            if (payload.isEmpty() && !options_.deliverEmpty) return;
            const quint64 scan = options_.scanGeneration ? options_.scanGeneration->load() : 0;
            sink_({Datagram{payload, fromIP, fromPort, scan, arrival}});
        }

        std::vector<Joined> joins;

    private:
        FakeTransport& transport_;
        SocketOptions options_;
        DatagramSink sink_;
        bool listening_ = false;
    };

    // The machine: interfaces the engine sees.
    std::vector<InterfaceInfo> machine;
    std::set<quint16> heldPorts;       // binds refused
    std::set<int> refusedJoins;        // interfaces where a join fails
    std::set<int> refusedSends;        // interfaces where a send fails
    int membershipsPerSocket = 20;
    std::vector<Sent> sent;

    std::unique_ptr<ScanSocket> open(const SocketOptions& options, DatagramSink sink) override {
        if (heldPorts.contains(options.port))
            throw ScanError::portHeld(QString::fromLatin1(kBindRefused), options.port, {});
        ++opened;
        return std::make_unique<Socket>(*this, options, std::move(sink));
    }
    std::vector<InterfaceInfo> interfaces() override { return machine; }

    // A datagram arriving at `port` through interface `arrival`: the first open
    // socket there that listens and joined (for a group) on it takes it in.
    bool inject(quint16 port, const QByteArray& payload, const QString& fromIP = QStringLiteral("10.0.0.7"),
                quint16 fromPort = 40000, int arrival = 2) {
        for (Socket* socket : sockets_) {
            if (socket->port() != port || !socket->listening()) continue;
            const bool joinedHere = socket->joins.empty() ||
                                    std::any_of(socket->joins.begin(), socket->joins.end(),
                                                [&](const Joined& j) { return j.interfaceIndex == arrival; });
            if (!joinedHere) continue;
            socket->deliver(payload, fromIP, fromPort, arrival);
            return true;
        }
        return false;
    }

    std::vector<Socket*> socketsAt(quint16 port) const {
        std::vector<Socket*> found;
        for (Socket* socket : sockets_)
            if (socket->port() == port) found.push_back(socket);
        return found;
    }
    std::multiset<quint16> openPorts() const {
        std::multiset<quint16> ports;
        for (const Socket* socket : sockets_) ports.insert(socket->port());
        return ports;
    }

    int opened = 0;  // sockets opened so far
    int leaves = 0;  // memberships left so far

private:
    std::vector<Socket*> sockets_;
};

// An interface that is up, with one IPv4 address in a /24.
inline InterfaceInfo fakeInterface(int index, const char* address) {
    InterfaceInfo info{index, QStringLiteral("eth%1").arg(index), true, false, {QHostAddress(QString::fromLatin1(address))}};
    info.subnets << qMakePair(QHostAddress(info.ipv4.first().toIPv4Address() & 0xFFFFFF00u), 24);
    return info;
}
