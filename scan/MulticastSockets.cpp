/*
 * Spreads the memberships of a multicast group over as many sockets as they need, all opened with
 * the same options and sink. joined_ maps an interface index to the position in sockets_ of the
 * socket that joined there, so leaveVanished can leave on the right one. Sockets are only ever
 * appended, which keeps those positions valid.
 */
#include "scan/MulticastSockets.h"

#include "scan/ScanError.h"

#include <algorithm>
#include <optional>
#include <utility>

MulticastSockets::MulticastSockets(Transport& transport, quint16 port, SocketOptions options, DatagramSink sink)
    : transport_(transport), options_(std::move(options)), sink_(std::move(sink)) {
    options_.port = port;
    // join and addFollowingSocket use the first and last socket unchecked, so one must exist from
    // the start.
    addSocket();
}

// Can be called again as interfaces change: joined ones are skipped, and the failure counts start
// over. One refusal doesn't stop the rest; it throws only when no membership exists at all, with
// the first failure as the cause.
void MulticastSockets::joinEverywhere(const QHostAddress& group, const std::vector<InterfaceInfo>& interfaces) {
    std::optional<ScanError> firstFailure;
    failedJoins_ = 0;
    refusedJoins_.clear();
    auto tryJoin = [&](int index, const QString& name) {
        try {
            // join runs before the insert, so a refused interface gets no entry and is tried again
            // on the next call.
            joined_.insert(index, join(group, index));
        } catch (const ScanError& error) {
            ++failedJoins_;
            if (!name.isEmpty()) refusedJoins_ << name + QStringLiteral(": ") + error.message();
            if (!firstFailure) firstFailure = error;
        }
    };
    if (interfaces.empty() && joined_.isEmpty()) tryJoin(0, QString());
    for (const InterfaceInfo& iface : interfaces)
        if (!joined_.contains(iface.index)) tryJoin(iface.index, iface.name);
    if (joined_.isEmpty() && firstFailure)
        throw interfaces.empty() ? noInterfaceUp(*firstFailure) : firstFailure->as(ScanError::Kind::JoinRefused);
}

void MulticastSockets::leaveVanished(const QHostAddress& group, const std::vector<InterfaceInfo>& all) {
    for (auto it = joined_.begin(); it != joined_.end();) {
        const int index = it.key();
        // Index 0 comes from the join made without any listed interface, so its absence from the
        // list doesn't mean it vanished.
        if (index == 0 || std::any_of(all.begin(), all.end(), [index](const InterfaceInfo& i) { return i.index == index; })) {
            ++it;
            continue;
        }
        Socket& socket = sockets_[it.value()];
        socket.receiver->leaveGroup(group, index);
        --socket.memberships;
        it = joined_.erase(it);
    }
}

void MulticastSockets::listen() {
    for (auto& socket : sockets_) socket.receiver->listen();
}

void MulticastSockets::addSocket() { sockets_.push_back({transport_.open(options_, sink_), 0}); }

std::size_t MulticastSockets::join(const QHostAddress& group, int index) {
    if (sockets_.back().memberships >= kMembershipsPerSocket) addFollowingSocket();
    try {
        sockets_.back().receiver->joinGroup(group, index);
    } catch (const ScanError&) {
        // A socket with memberships may have reached the system's limit: a
        // fresh one tries again. One without any shows the interface's fault.
        if (sockets_.back().memberships == 0) throw;
        addFollowingSocket();
        // If this throws too, the fresh socket stays, last and without memberships, so the next
        // refused join throws at once instead of opening another.
        sockets_.back().receiver->joinGroup(group, index);
    }
    ++sockets_.back().memberships;
    return sockets_.size() - 1;
}

void MulticastSockets::addFollowingSocket() {
    addSocket();
    // A socket added before listen() is started by it along with the others; one added later must
    // be started here or its datagrams would go unread.
    if (sockets_.front().receiver->listening()) sockets_.back().receiver->listen();
}
