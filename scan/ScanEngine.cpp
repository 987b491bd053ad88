#include "scan/ScanEngine.h"

#include "protocols/Catalogue.h"
#include "table/DeviceTable.h"
#include "scan/LocalAddresses.h"
#include "scan/ScanInterfaces.h"
#include "scan/UdpReceiver.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <optional>
#include <limits>
#include <mutex>
#include <utility>

namespace {

const QHostAddress kLimitedBroadcast(QHostAddress::Broadcast);

// Datagrams handled per turn of the event loop, so a flood of replies leaves
// the window responsive between turns.
constexpr std::size_t kHandledPerTurn = 4096;

// The queue from the receive loops to the engine's thread holds at most this
// many datagrams and payload bytes; a sender faster than the decoders loses
// what does not fit, counted, instead of growing memory without limit.
constexpr std::size_t kQueueDatagrams = 65536;
constexpr qsizetype kQueueBytes = 32 * 1024 * 1024;

// Group memberships one socket takes before the receiver opens another: the
// smallest common limit (Linux's igmp_max_memberships defaults to 20). Where
// the system allows fewer, a refused join moves on to a new socket too.
constexpr int kMembershipsPerSocket = 20;

// How often an open multicast receiver looks for interfaces that came or went.
constexpr int kInterfaceWatchMs = 2000;

// Where a datagram came in: the endpoint or the multicast receiver of a scan
// of one protocol, or (0 and up) a receiver of a scan of every protocol.
using Source = int;
constexpr Source kUdpEndpoint = -1;
constexpr Source kMulticastReceiver = -2;

bool isIPv4Multicast(const QHostAddress& address) {
    bool ok = false;
    const quint32 ip = address.toIPv4Address(&ok);
    return ok && (ip >> 28) == 0xE;
}

// A failure of a scan that found no interface to use: said in words a user
// understands, with the system's own after it.
ScanError noInterfaceUp(const ScanError& system) {
    return ScanError(QStringLiteral("%1 (%2)").arg(QString::fromLatin1(kNoInterfaceUp), system.message()));
}

// Sends `payload` through every interface of `interfaces` (the system's choice
// when there is none). The scan goes on when at least one send left; when every
// one failed, the first failure is the scan's error.
void sendThroughEach(ScanSocket& socket, const QByteArray& payload, const QHostAddress& to, quint16 port,
                     const std::vector<InterfaceInfo>& interfaces) {
    if (interfaces.empty()) {
        try {
            socket.sendTo(payload, to, port);
        } catch (const ScanError& error) {
            throw noInterfaceUp(error);
        }
        return;
    }
    std::optional<ScanError> firstFailure;
    bool sent = false;
    for (const InterfaceInfo& iface : interfaces) {
        try {
            socket.sendTo(payload, to, port, iface.index);
            sent = true;
        } catch (const ScanError& error) {
            if (!firstFailure) firstFailure = error;
        }
    }
    if (!sent) throw *firstFailure;
}

// The multicast receiver's sockets: all at one port, each joined on up to
// kMembershipsPerSocket interfaces. A socket takes in its group only from the
// interfaces it joined (IP_MULTICAST_ALL off), so nothing arrives twice.
class MulticastSockets {
public:
    MulticastSockets(Transport& transport, quint16 port, SocketOptions options, DatagramSink sink)
        : transport_(transport), options_(std::move(options)), sink_(std::move(sink)) {
        options_.port = port;
        addSocket();  // binds now: a refused bind leaves the caller's receiver as it was
    }

    // One rule for a new receiver and for an open one: join the group on every
    // interface not joined yet; a refusal costs that interface only. Throws the
    // first refusal when the receiver, after this, is joined nowhere.
    void joinEverywhere(const QHostAddress& group, const std::vector<InterfaceInfo>& interfaces) {
        std::optional<ScanError> firstFailure;
        failedJoins_ = 0;
        refusedJoins_.clear();
        auto tryJoin = [&](int index, const QString& name) {
            try {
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
        if (joined_.isEmpty() && firstFailure) throw interfaces.empty() ? noInterfaceUp(*firstFailure) : *firstFailure;
    }

    // Leaves the group on joined interfaces the system no longer has (an
    // adapter unplugged; plugged in again it comes back with a new index).
    // Their memberships would otherwise hold slots of the socket for good.
    void leaveVanished(const QHostAddress& group, const std::vector<InterfaceInfo>& all) {
        for (auto it = joined_.begin(); it != joined_.end();) {
            const int index = it.key();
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

    void listen() {
        for (auto& socket : sockets_) socket.receiver->listen();
    }

    // The first socket: the one a probe of this receiver's protocol leaves from.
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

    void addSocket() { sockets_.push_back({transport_.open(options_, sink_), 0}); }

    // Joins on the last socket (a new one when it is full) and returns the
    // position of the socket that took the membership.
    std::size_t join(const QHostAddress& group, int index) {
        if (sockets_.back().memberships >= kMembershipsPerSocket) addFollowingSocket();
        try {
            sockets_.back().receiver->joinGroup(group, index);
        } catch (const ScanError&) {
            // A socket with memberships may have reached the system's limit: a
            // fresh one tries again. One without any shows the interface's fault.
            if (sockets_.back().memberships == 0) throw;
            addFollowingSocket();
            sockets_.back().receiver->joinGroup(group, index);
        }
        ++sockets_.back().memberships;
        return sockets_.size() - 1;
    }

    // A socket added after the first listens at once when the first does.
    void addFollowingSocket() {
        addSocket();
        if (sockets_.front().receiver->listening()) sockets_.back().receiver->listen();
    }

    Transport& transport_;
    SocketOptions options_;
    DatagramSink sink_;
    std::vector<Socket> sockets_;
    QHash<int, std::size_t> joined_;  // interface index -> the socket joined on it
    int failedJoins_ = 0;
    QStringList refusedJoins_;
};

}  // namespace

struct ScanEngine::Impl {
    ScanEngine* q;
    DeviceTable& table;
    std::unique_ptr<Transport> transport;
    int protocolIndex = 0;
    const ProtocolRecord* scanned = &protocolRecord(0);
    // Counts scan starts; every datagram is stamped with it when taken in.
    std::atomic<quint64> generation{1};

    // The UDP endpoint: replaced by every scan; `endpointSocket` is null while closed.
    // Made (closed) like the multicast receiver, at the mDNS port.
    quint16 endpointPort = protocolRecord(Protocol::NDI).port;
    int endpointInterface = 0;  // the chosen address's interface; 0: every one
    QString endpointAddress;    // the chosen address; empty: every one
    std::unique_ptr<ScanSocket> endpointSocket;

    // The multicast receiver: its group and port, and its sockets while open.
    QHostAddress multicastGroup{QString::fromLatin1(protocolRecord(Protocol::NDI).group)};
    quint16 multicastPort = protocolRecord(Protocol::NDI).port;
    std::unique_ptr<MulticastSockets> multicastSockets;
    QStringList refusedJoins;  // of the latest scan: "<interface>: <the system's reason>"
    QTimer interfaceWatch;  // runs while the multicast receiver is open

    std::shared_ptr<LocalAddressCache> ownAddresses = std::make_shared<LocalAddressCache>();
    qint64 handled = 0;
    qint64 earlierScanDrops = 0;
    qint64 probeDrops = 0;
    qint64 decoderFaults = 0;
    qint64 closedSocketDrops = 0;  // what the system dropped on sockets closed since

    // Batches the receive loops handed over, waiting for the engine's thread,
    // and what they hold (the bound of the queue).
    std::mutex inboxMutex;
    std::vector<std::pair<Source, std::vector<Datagram>>> inbox;
    std::size_t inboxDatagrams = 0;
    qsizetype inboxBytes = 0;
    qint64 queueDrops = 0;  // guarded by inboxMutex
    bool turnPosted = false;
    // The batch being handled, with how far it got.
    std::vector<std::pair<Source, std::vector<Datagram>>> handling;
    std::size_t handlingBatch = 0, handlingItem = 0;

    QString bindAddress;  // the scan's chosen address; empty for every interface

    // A scan of every protocol: one receiver per port (and group), each with
    // the protocols heard there in catalogue order.
    struct SharedReceiver {
        QHostAddress group;  // null for a port of the broadcast family
        quint16 port = 0;
        bool usesInterfaceChoice = false;
        std::vector<int> protocols;
        std::unique_ptr<ScanSocket> endpoint;
        std::unique_ptr<MulticastSockets> multicast;
        bool isOpen() const { return endpoint || multicast; }
    };
    std::vector<SharedReceiver> receivers;

    // The host's address on each interface, by index, for the rows' interface.
    QHash<int, QString> interfaceAddresses;
    // The time the rows heard in this turn take as their lastSeen.
    qint64 heardAtMSecs = 0;

    Impl(ScanEngine* engine, DeviceTable& t, std::unique_ptr<Transport> network)
        : q(engine), table(t), transport(std::move(network)) {
        interfaceWatch.setInterval(kInterfaceWatchMs);
        QObject::connect(&interfaceWatch, &QTimer::timeout, q, [this] { followInterfaces(); });
    }

    SocketOptions receiverOptions() const {
        SocketOptions options;
        options.scanGeneration = &generation;
        return options;
    }

    DatagramSink sinkFor(Source source) {
        return [this, source](std::vector<Datagram>&& batch) { handOver(source, std::move(batch)); };
    }

    // On a loop's thread: queue what fits of the batch and make sure a turn is posted.
    void handOver(Source source, std::vector<Datagram>&& batch) {
        bool post = false;
        {
            std::lock_guard lock(inboxMutex);
            std::size_t fits = 0;
            qsizetype bytes = 0;
            while (fits < batch.size() && inboxDatagrams + fits < kQueueDatagrams &&
                   inboxBytes + bytes + batch[fits].bytes.size() <= kQueueBytes)
                bytes += batch[fits++].bytes.size();
            queueDrops += qint64(batch.size() - fits);
            if (fits == 0) return;
            batch.resize(fits);
            inboxDatagrams += fits;
            inboxBytes += bytes;
            inbox.emplace_back(source, std::move(batch));
            post = !std::exchange(turnPosted, true);
        }
        if (post) QMetaObject::invokeMethod(q, [this] { handleTurn(); }, Qt::QueuedConnection);
    }

    // On the engine's thread, from the event loop.
    void handleTurn() {
        const std::size_t count = handlePending(kHandledPerTurn);
        bool more = false;
        {
            std::lock_guard lock(inboxMutex);
            more = handlingBatch < handling.size() || !inbox.empty();
            turnPosted = more;
        }
        if (more) QMetaObject::invokeMethod(q, [this] { handleTurn(); }, Qt::QueuedConnection);
        if (count > 0) emit q->datagramsHandled(static_cast<int>(count));
    }

    // Routes up to `limit` waiting datagrams, each under the protocol index in
    // force now. Returns how many it looked at.
    std::size_t handlePending(std::size_t limit) {
        // The views hear of the rows added in one go as runs of adjacent rows.
        table.holdInsertions();
        heardAtMSecs = QDateTime::currentMSecsSinceEpoch();
        std::size_t count = 0;
        while (count < limit) {
            if (handlingBatch >= handling.size()) {
                handling.clear();
                handlingBatch = handlingItem = 0;
                std::lock_guard lock(inboxMutex);
                if (inbox.empty()) break;
                handling.swap(inbox);
                inboxDatagrams = 0;
                inboxBytes = 0;
            }
            auto& [source, datagrams] = handling[handlingBatch];
            while (handlingItem < datagrams.size() && count < limit) {
                const Datagram datagram = std::move(datagrams[handlingItem++]);
                ++count;
                route(source, datagram);
            }
            if (handlingItem >= datagrams.size()) {
                ++handlingBatch;
                handlingItem = 0;
            }
        }
        table.announceInsertions();
        return count;
    }

    void route(Source source, const Datagram& datagram) {
        // What a receiver of the other kind of scan took in while it closed
        // belongs to no protocol in force.
        const bool amongAll = protocolIndex == kAllProtocols;
        if (datagram.scan != generation.load(std::memory_order_relaxed) || amongAll != (source >= 0) ||
            (amongAll && std::size_t(source) >= receivers.size())) {
            ++earlierScanDrops;
            return;
        }
        if (isProbe(datagram.bytes)) {
            ++probeDrops;
            return;
        }
        ++handled;
        // A fault in one datagram ends its handling only; the next is handled.
        try {
            if (amongAll) {
                routeAmongAll(receivers[std::size_t(source)], datagram);
                return;
            }
            const Decoder decode = source == kUdpEndpoint ? scanned->endpointDecoder : scanned->multicastDecoder;
            RowChange change = decode(datagram, DecodeFacts{*scanned});
            if (change.kind != RowChange::Kind::Nothing) table.apply(heard(std::move(change), protocolIndex, datagram));
        } catch (const std::exception&) {
            ++decoderFaults;
        }
    }

    // The first of the receiver's protocols whose decoder makes something of
    // the datagram has it: each applies its rules among its own rows.
    void routeAmongAll(const SharedReceiver& receiver, const Datagram& datagram) {
        for (const int protocol : receiver.protocols) {
            const ProtocolRecord& record = protocolRecord(protocol);
            const Decoder decode = receiver.group.isNull() ? record.endpointDecoder : record.multicastDecoder;
            RowChange change = decode(datagram, DecodeFacts{record, true});
            if (change.kind == RowChange::Kind::Nothing) continue;
            table.apply(heard(std::move(change), protocol, datagram));
            return;
        }
    }

    RowChange heard(RowChange change, int protocol, const Datagram& datagram) const {
        change.row.protocol = protocol;
        change.row.lastSeenMSecs = heardAtMSecs;
        change.row.interfaceAddress = interfaceAddresses.value(datagram.arrivalInterface);
        return change;
    }

    void noteInterfaceAddresses(const std::vector<InterfaceInfo>& all) {
        interfaceAddresses.clear();
        for (const InterfaceInfo& iface : all)
            if (!iface.ipv4.isEmpty()) interfaceAddresses.insert(iface.index, iface.ipv4.first().toString());
    }

    // A new scan: what the loops took in before it is dropped unread.
    void startGeneration() {
        generation.fetch_add(1);
        std::lock_guard lock(inboxMutex);
        for (std::size_t b = handlingBatch; b < handling.size(); ++b)
            earlierScanDrops += qint64(handling[b].second.size() - (b == handlingBatch ? handlingItem : 0));
        for (const auto& batch : inbox) earlierScanDrops += qint64(batch.second.size());
        handling.clear();
        handlingBatch = handlingItem = 0;
        inbox.clear();
        inboxDatagrams = 0;
        inboxBytes = 0;
    }

    // Everything of this scan the loops handed over, handled now.
    void handleAllPending() {
        const std::size_t count = handlePending(std::numeric_limits<std::size_t>::max());
        if (count > 0) emit q->datagramsHandled(static_cast<int>(count));
    }

    // A closed socket's drop count stays in the statistics.
    void closeEndpoint() {
        if (endpointSocket) closedSocketDrops += endpointSocket->kernelDrops();
        endpointSocket.reset();
    }
    void closeMulticastReceiver() {
        interfaceWatch.stop();
        if (multicastSockets)
            multicastSockets->forEachSocket([this](const ScanSocket& socket) { closedSocketDrops += socket.kernelDrops(); });
        multicastSockets.reset();
    }
    void closeSharedReceivers() {
        for (const SharedReceiver& receiver : receivers) {
            if (receiver.endpoint) closedSocketDrops += receiver.endpoint->kernelDrops();
            if (receiver.multicast)
                receiver.multicast->forEachSocket([this](const ScanSocket& socket) { closedSocketDrops += socket.kernelDrops(); });
        }
        receivers.clear();
        if (!multicastSockets) interfaceWatch.stop();
    }

    // The receivers of a scan of every protocol, closed: one per port and group.
    void makeSharedReceivers() {
        receivers.clear();
        for (int protocol = 0; protocol < kProtocolCount; ++protocol) {
            const ProtocolRecord& record = protocolRecord(protocol);
            const QHostAddress group = record.isMulticast() ? QHostAddress(QString::fromLatin1(record.group)) : QHostAddress();
            auto same = std::find_if(receivers.begin(), receivers.end(), [&](const SharedReceiver& r) {
                return r.port == record.port && r.group == group;
            });
            if (same == receivers.end()) {
                same = receivers.emplace(receivers.end());
                same->group = group;
                same->port = record.port;
            }
            same->usesInterfaceChoice = same->usesInterfaceChoice || record.usesInterfaceChoice;
            same->protocols.push_back(protocol);
        }
    }

    // Opens the receivers not open yet (an open multicast receiver joins the
    // interfaces that came up) and sends every protocol's probe. A receiver
    // that cannot open fails its protocols, a probe that cannot leave its
    // own; the others go on. Returns what failed, one line each.
    QStringList probeAndListenAll(const std::vector<InterfaceInfo>& all) {
        const std::vector<InterfaceInfo> interfaces = scanInterfaces(all);
        const std::vector<InterfaceInfo> domains = onePerBroadcastDomain(interfaces);
        QHostAddress source;
        int chosenInterface = 0;
        if (!meansEveryInterface(bindAddress)) {
            source = QHostAddress(bindAddress);
            if (const std::optional<InterfaceInfo> chosen = interfaceHolding(source, all)) chosenInterface = chosen->index;
        }
        QStringList failures;
        auto fail = [&](const SharedReceiver& receiver, const QString& what) {
            for (const int protocol : receiver.protocols)
                failures << QStringLiteral("%1 could not listen: %2").arg(protocolLabel(protocol), what);
        };
        for (std::size_t r = 0; r < receivers.size(); ++r) {
            SharedReceiver& receiver = receivers[r];
            const bool chosen = receiver.usesInterfaceChoice && !source.isNull();
            try {
                if (receiver.multicast) {
                    receiver.multicast->joinEverywhere(receiver.group, interfaces);
                } else if (!receiver.isOpen()) {
                    if (chosen && chosenInterface == 0) throw ScanError(QString::fromLatin1(kBindRefused));
                    SocketOptions options = receiverOptions();
                    if (receiver.group.isNull()) {
                        options.port = receiver.port;
                        options.acceptInterface = chosen ? chosenInterface : 0;
                        receiver.endpoint = transport->open(options, sinkFor(Source(r)));
                        receiver.endpoint->listen();
                    } else {
                        options.deliverEmpty = false;
                        auto sockets = std::make_unique<MulticastSockets>(*transport, receiver.port, options, sinkFor(Source(r)));
                        sockets->joinEverywhere(receiver.group, interfaces);
                        sockets->listen();
                        receiver.multicast = std::move(sockets);
                    }
                }
            } catch (const ScanError& error) {
                fail(receiver, error.message());
                continue;
            }
            for (const int protocol : receiver.protocols) {
                const ProtocolRecord& record = protocolRecord(protocol);
                const QByteArray probe = record.probe();
                if (probe.isEmpty()) continue;
                try {
                    if (receiver.multicast)
                        sendThroughEach(receiver.multicast->sender(), probe, receiver.group, record.probePort, domains);
                    else if (chosen)
                        receiver.endpoint->sendTo(probe, kLimitedBroadcast, record.probePort, chosenInterface, source);
                    else
                        sendThroughEach(*receiver.endpoint, probe, kLimitedBroadcast, record.probePort, domains);
                } catch (const ScanError& error) {
                    failures << QStringLiteral("%1: the probe could not leave: %2").arg(protocolLabel(protocol), error.message());
                }
            }
        }
        return failures;
    }

    void openEndpoint() {
        if (endpointSocket) return;
        SocketOptions options = receiverOptions();
        options.port = endpointPort;
        options.acceptInterface = endpointInterface;
        endpointSocket = transport->open(options, sinkFor(kUdpEndpoint));
    }

    // Joins `sockets` on every interface it may, keeping what the system
    // refused for the status, also when that fails the scan.
    void joinEverywhere(MulticastSockets& sockets, const QHostAddress& group, const std::vector<InterfaceInfo>& interfaces) {
        try {
            sockets.joinEverywhere(group, interfaces);
        } catch (const ScanError&) {
            refusedJoins = sockets.refusedJoins();
            throw;
        }
        refusedJoins = sockets.refusedJoins();
    }

    // Leaves the multicast receiver open on `group` at `port`, joined on every
    // interface where the system allows it, and listening. An open receiver of
    // the same group stays as it is (no leave, no re-join) and only joins the
    // interfaces that came up since. For another group the new sockets are
    // bound before the old receiver closes, so a refused bind leaves it as it was.
    void openMulticastReceiver(const QHostAddress& group, quint16 port, const std::vector<InterfaceInfo>& interfaces) {
        if (!isIPv4Multicast(group)) throw ScanError(QString::fromLatin1(kInvalidMulticastGroup));
        if (multicastSockets && group == multicastGroup) {
            joinEverywhere(*multicastSockets, group, interfaces);
            return;
        }
        SocketOptions options = receiverOptions();
        options.deliverEmpty = false;
        auto sockets = std::make_unique<MulticastSockets>(*transport, port, options, sinkFor(kMulticastReceiver));
        closeMulticastReceiver();
        multicastGroup = group;
        multicastPort = port;
        joinEverywhere(*sockets, group, interfaces);
        sockets->listen();
        multicastSockets = std::move(sockets);
        interfaceWatch.start();
    }

    // A listen outlasts the network it began on: a cable put back, an adapter
    // plugged in again (with a new index), an address given to an interface.
    // The open receiver leaves what vanished and joins, by the rule of a new
    // scan, what came. A receiver joined nowhere for now waits for the next look.
    void followInterfaces() {
        const std::vector<InterfaceInfo> all = transport->interfaces();
        noteInterfaceAddresses(all);
        auto follow = [&](MulticastSockets& sockets, const QHostAddress& group) {
            sockets.leaveVanished(group, all);
            try {
                joinEverywhere(sockets, group, scanInterfaces(all));
            } catch (const ScanError&) {
            }
        };
        if (multicastSockets) follow(*multicastSockets, multicastGroup);
        for (SharedReceiver& receiver : receivers)
            if (receiver.multicast) follow(*receiver.multicast, receiver.group);
    }

    // Sends the probe of a broadcast protocol from the open endpoint. When it
    // cannot leave, the scan ends with the endpoint open, and an open endpoint listens.
    void sendBroadcastProbe(const QByteArray& probe, const std::vector<InterfaceInfo>& interfaces,
                            const QHostAddress& source) {
        try {
            if (source.isNull()) {
                sendThroughEach(*endpointSocket, probe, kLimitedBroadcast, scanned->probePort, interfaces);
            } else {
                try {
                    endpointSocket->sendTo(probe, kLimitedBroadcast, scanned->probePort, endpointInterface, source);
                } catch (const ScanError& error) {
                    if (interfaces.empty()) throw noInterfaceUp(error);
                    throw;
                }
            }
        } catch (const ScanError&) {
            endpointSocket->listen();
            throw;
        }
    }
};

ScanEngine::ScanEngine(DeviceTable& table, QObject* parent) : ScanEngine(table, systemTransport(), parent) {}

ScanEngine::ScanEngine(DeviceTable& table, std::unique_ptr<Transport> transport, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(this, table, std::move(transport))) {
    table.setLocalAddressQuery([cache = d->ownAddresses] { return cache->first(); });
}

ScanEngine::~ScanEngine() {
    d->endpointSocket.reset();
    d->multicastSockets.reset();
    d->closeSharedReceivers();
}

void ScanEngine::startScan(int protocolIndex, const QString& bindAddress) {
    if (protocolIndex == kAllProtocols) {
        // What the receivers of a scan of one protocol take in while they
        // close is of the scan before.
        d->closeEndpoint();
        d->closeMulticastReceiver();
        d->startGeneration();
        d->table.clear();
        d->protocolIndex = protocolIndex;
        d->bindAddress = bindAddress;
        d->makeSharedReceivers();
        probeAndListen();
        return;
    }
    d->closeSharedReceivers();
    d->startGeneration();
    d->table.clear();
    d->protocolIndex = protocolIndex;
    d->scanned = &protocolRecord(protocolIndex);
    d->bindAddress = bindAddress;
    // A new endpoint: nothing of the previous scan's survives on it.
    d->closeEndpoint();
    probeAndListen();
}

void ScanEngine::probeAgain() { probeAndListen(); }

void ScanEngine::probeAndListen() {
    const std::vector<InterfaceInfo> all = d->transport->interfaces();
    d->noteInterfaceAddresses(all);
    if (d->protocolIndex == kAllProtocols) {
        const QStringList failures = d->probeAndListenAll(all);
        if (std::any_of(d->receivers.begin(), d->receivers.end(), [](const Impl::SharedReceiver& r) { return r.multicast != nullptr; }))
            d->interfaceWatch.start();
        if (failures.isEmpty()) return;
        const bool anyOpen = std::any_of(d->receivers.begin(), d->receivers.end(),
                                         [](const Impl::SharedReceiver& r) { return r.isOpen(); });
        if (!anyOpen) throw ScanError(failures.join(u'\n'));
        throw ProtocolsFailed(failures.join(u'\n'));
    }

    const ProtocolRecord& record = *d->scanned;
    const QString& bindAddress = d->bindAddress;
    const QByteArray probe = record.probe();
    d->refusedJoins.clear();
    d->endpointPort = record.port;
    d->endpointInterface = 0;
    d->endpointAddress.clear();

    const std::vector<InterfaceInfo> interfaces = scanInterfaces(all);
    const std::vector<InterfaceInfo> domains = onePerBroadcastDomain(interfaces);
    QHostAddress source;
    if (record.usesInterfaceChoice && !meansEveryInterface(bindAddress)) {
        source = QHostAddress(bindAddress);
        const std::optional<InterfaceInfo> chosen = interfaceHolding(source, all);
        if (!chosen) throw ScanError(QString::fromLatin1(kBindRefused));
        d->endpointInterface = chosen->index;
        d->endpointAddress = bindAddress;
    }

    if (record.isMulticast()) {
        // The receiver listens first, then the probe leaves from its socket,
        // at the port the answers come back to.
        const QHostAddress group(QString::fromLatin1(record.group));
        d->openMulticastReceiver(group, record.port, interfaces);
        if (!probe.isEmpty()) sendThroughEach(d->multicastSockets->sender(), probe, group, record.probePort, domains);
    } else {
        d->openEndpoint();
        if (!probe.isEmpty()) d->sendBroadcastProbe(probe, domains, source);
        d->endpointSocket->listen();
        d->closeMulticastReceiver();
    }
}

int ScanEngine::protocolIndex() const { return d->protocolIndex; }

void ScanEngine::stop() {
    d->closeEndpoint();
    d->closeMulticastReceiver();
    d->closeSharedReceivers();
    d->handleAllPending();
}

bool ScanEngine::udpEndpointOpen() const { return d->endpointSocket != nullptr; }
quint16 ScanEngine::udpEndpointPort() const { return d->endpointPort; }
bool ScanEngine::multicastReceiverOpen() const { return d->multicastSockets != nullptr; }
QString ScanEngine::multicastGroup() const { return d->multicastGroup.toString(); }
quint16 ScanEngine::multicastPort() const { return d->multicastPort; }

ReceiveStats ScanEngine::receiveStats() const {
    ReceiveStats stats;
    stats.datagramsHandled = d->handled;
    stats.requestedBufferBytes = kRequestedReceiveBuffer;
    stats.kernelDrops = d->closedSocketDrops;
    auto add = [&](const ScanSocket& socket) {
        if (!socket.listening()) return;
        const int granted = socket.receiveBufferBytes();
        stats.effectiveBufferBytes = stats.effectiveBufferBytes == 0 ? granted : std::min(stats.effectiveBufferBytes, granted);
        stats.kernelDrops += socket.kernelDrops();
        stats.refusedOptions += socket.refusedOptions();
    };
    if (d->endpointSocket) add(*d->endpointSocket);
    if (d->multicastSockets) {
        d->multicastSockets->forEachSocket(add);
        stats.joinedInterfaces = d->multicastSockets->joinedInterfaces();
        stats.failedJoins = d->multicastSockets->failedJoins();
    }
    for (const Impl::SharedReceiver& receiver : d->receivers) {
        if (receiver.endpoint) add(*receiver.endpoint);
        if (!receiver.multicast) continue;
        receiver.multicast->forEachSocket(add);
        stats.joinedInterfaces = std::max(stats.joinedInterfaces, receiver.multicast->joinedInterfaces());
        stats.failedJoins = std::max(stats.failedJoins, receiver.multicast->failedJoins());
    }
    stats.repliesHeld = stats.effectiveBufferBytes / kBufferCostOfReply;
    stats.earlierScanDrops = d->earlierScanDrops;
    stats.probeDrops = d->probeDrops;
    stats.decoderFaults = d->decoderFaults;
    {
        std::lock_guard lock(d->inboxMutex);
        stats.queueDrops = d->queueDrops;
    }
    return stats;
}

ScanStatus ScanEngine::status() const {
    ScanStatus status;
    status.endpointOpen = udpEndpointOpen();
    status.endpointPort = udpEndpointPort();
    status.bindAddress = d->endpointAddress;
    status.multicastOpen = multicastReceiverOpen();
    status.group = multicastGroup();
    status.multicastPort = multicastPort();
    const std::vector<InterfaceInfo> up = scanInterfaces(d->transport->interfaces());
    status.interfacesUp = int(up.size());
    if (d->protocolIndex == kAllProtocols) {
        // Every protocol's receivers: how many protocols listen, on every interface.
        status.protocolsListening = 0;
        for (const Impl::SharedReceiver& receiver : d->receivers)
            if (receiver.isOpen()) status.protocolsListening += int(receiver.protocols.size());
        for (const InterfaceInfo& iface : up) status.interfaces << iface.name;
    } else {
        for (const InterfaceInfo& iface : up) {
            const bool listens = status.endpointOpen ? d->endpointInterface == 0 || d->endpointInterface == iface.index
                                                     : status.multicastOpen && d->multicastSockets->joinedOn(iface.index);
            if (listens) status.interfaces << iface.name;
        }
    }
    status.refusedJoins = d->refusedJoins;
    const ReceiveStats stats = receiveStats();
    status.datagrams = stats.datagramsHandled;
    status.kernelDrops = stats.kernelDrops;
    status.engineDrops = stats.queueDrops + stats.decoderFaults;
    return status;
}
