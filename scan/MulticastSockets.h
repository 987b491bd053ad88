#pragma once
// A multicast receiver's sockets: all at one port, each joined on up to
// kMembershipsPerSocket interfaces. A socket takes in its group only from the
// interfaces it joined (IP_MULTICAST_ALL off), so nothing arrives twice. A
// join the system refuses on one interface costs that interface only; where
// one socket may not join more groups, the receiver takes another socket.

#include "scan/Transport.h"

#include <QHash>
#include <QHostAddress>
#include <QStringList>

#include <memory>
#include <vector>

// Group memberships one socket takes before the receiver opens another: the
// smallest common limit (Linux's igmp_max_memberships defaults to 20). Where
// the system allows fewer, a refused join moves on to a new socket too.
inline constexpr int kMembershipsPerSocket = 20;

class MulticastSockets {
public:
    // Binds the first socket now: a refused bind throws before anything else
    // of the caller's changes.
    MulticastSockets(Transport& transport, quint16 port, SocketOptions options, DatagramSink sink);

    // One rule for a new receiver and for an open one: join the group on every
    // interface not joined yet; a refusal costs that interface only. Throws the
    // first refusal when the receiver, after this, is joined nowhere.
    void joinEverywhere(const QHostAddress& group, const std::vector<InterfaceInfo>& interfaces);

    // Leaves the group on joined interfaces the system no longer has (an
    // adapter unplugged; plugged in again it comes back with a new index).
    // Their memberships would otherwise hold slots of the socket for good.
    void leaveVanished(const QHostAddress& group, const std::vector<InterfaceInfo>& all);

    void listen();

    // The first socket: the one a probe of this receiver's protocols leaves from.
    ScanSocket& sender() { return *sockets_.front().receiver; }
    int joinedInterfaces() const { return int(joined_.size()); }
    int failedJoins() const { return failedJoins_; }
    bool joinedOn(int index) const { return joined_.contains(index); }
    // The latest joins the system refused: "<interface>: <the system's reason>".
    const QStringList& refusedJoins() const { return refusedJoins_; }

    template <typename Visit>
    void forEachSocket(Visit visit) const {
        for (const auto& socket : sockets_) visit(*socket.receiver);
    }

private:
    struct Socket {
        std::unique_ptr<ScanSocket> receiver;
        int memberships = 0;
    };

    void addSocket();
    // Joins on the last socket (a new one when it is full) and returns the
    // position of the socket that took the membership.
    std::size_t join(const QHostAddress& group, int index);
    // A socket added after the first listens at once when the first does.
    void addFollowingSocket();

    Transport& transport_;
    SocketOptions options_;
    DatagramSink sink_;
    std::vector<Socket> sockets_;
    QHash<int, std::size_t> joined_;  // interface index -> the socket joined on it
    int failedJoins_ = 0;
    QStringList refusedJoins_;
};
