#include "scan/ScanEngine.h"

#include "protocols/Catalogue.h"
#include "scan/DatagramInbox.h"
#include "scan/LocalAddresses.h"
#include "scan/ScanReceiver.h"
#include "scan/ScanInterfaces.h"
#include "scan/UdpReceiver.h"
#include "table/DeviceTable.h"

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QMetaObject>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <utility>

namespace {

// Datagrams handled per turn of the event loop, so a flood of replies leaves
// the window responsive between turns.
constexpr std::size_t kHandledPerTurn = 4096;

// How often an open multicast receiver looks for interfaces that came or went.
constexpr int kInterfaceWatchMs = 2000;

}  // namespace

struct ScanEngine::Impl {
    ScanEngine* q;
    DeviceTable& table;
    std::unique_ptr<Transport> transport;
    ScanChoice choice = ScanChoice::one(0);
    QString bindAddress;  // the scan's chosen address; empty for every interface
    // Counts scan starts; every datagram is stamped with it when taken in.
    std::atomic<quint64> generation{1};
    DatagramInbox inbox;

    std::vector<ScanReceiver> receivers;
    // Multicast receivers a scan of one protocol before left open, until this
    // scan's receiver is bound (or its start succeeded); nothing they take in is decoded.
    std::vector<ScanReceiver> kept;
    DatagramInbox::Source nextReceiverId = 1;
    // The receiver the latest datagram came through, looked up once per run of them.
    DatagramInbox::Source routedSource = 0;
    const ScanReceiver* routedReceiver = nullptr;
    QTimer interfaceWatch;  // runs while a multicast receiver is open

    // What a scan of one protocol tells of its receivers, also once closed:
    // the endpoint's port and chosen address, and the latest multicast group.
    quint16 endpointPort = protocolRecord(Protocol::NDI).port;
    QString endpointAddress;
    QHostAddress multicastGroup{QString::fromLatin1(protocolRecord(Protocol::NDI).group)};
    quint16 multicastPort = protocolRecord(Protocol::NDI).port;
    QStringList refusedJoins;  // of the latest joins: "<interface>: <the system's reason>"

    std::shared_ptr<LocalAddressCache> ownAddresses = std::make_shared<LocalAddressCache>();
    qint64 handled = 0;
    qint64 earlierScanDrops = 0;
    qint64 probeDrops = 0;
    qint64 decoderFaults = 0;
    qint64 malformed = 0;
    qint64 closedSocketDrops = 0;  // what the system dropped on sockets closed since

    // The host's address on each interface, by index, for the rows' interface.
    QHash<int, QString> interfaceAddresses;
    // The time the rows heard in this turn take as their lastSeen.
    qint64 heardAtMSecs = 0;
    RowChanges changes;  // of a protocol that reads several records of a datagram, reused

    Impl(ScanEngine* engine, DeviceTable& t, std::unique_ptr<Transport> network)
        : q(engine), table(t), transport(std::move(network)) {
        interfaceWatch.setInterval(kInterfaceWatchMs);
        QObject::connect(&interfaceWatch, &QTimer::timeout, q, [this] { followInterfaces(); });
    }

    // ---- From the receive loops to the decoders ----

    DatagramSink sinkFor(DatagramInbox::Source source) {
        return [this, source](std::vector<Datagram>&& batch) {
            if (inbox.put(source, std::move(batch)))
                QMetaObject::invokeMethod(q, [this] { handleTurn(); }, Qt::QueuedConnection);
        };
    }

    // On the engine's thread, from the event loop.
    void handleTurn() {
        const std::size_t count = handlePending(kHandledPerTurn);
        if (inbox.endTurn()) QMetaObject::invokeMethod(q, [this] { handleTurn(); }, Qt::QueuedConnection);
        if (count > 0) emit q->datagramsHandled(static_cast<int>(count));
    }

    // Everything of this scan the loops handed over, handled now.
    void handleAllPending() {
        const std::size_t count = handlePending(std::numeric_limits<std::size_t>::max());
        if (count > 0) emit q->datagramsHandled(static_cast<int>(count));
    }

    // Routes up to `limit` waiting datagrams to the decoders of their receiver.
    std::size_t handlePending(std::size_t limit) {
        // The views hear of the rows added in one go as runs of adjacent rows.
        table.holdInsertions();
        heardAtMSecs = QDateTime::currentMSecsSinceEpoch();
        const std::size_t count =
            inbox.take(limit, [this](DatagramInbox::Source source, const Datagram& datagram) { route(source, datagram); });
        table.announceInsertions();
        return count;
    }

    const ScanReceiver* receiverOf(DatagramInbox::Source source) {
        if (source != routedSource) {
            routedSource = source;
            const auto it = std::find_if(receivers.begin(), receivers.end(), [source](const ScanReceiver& r) { return r.id == source; });
            routedReceiver = it == receivers.end() ? nullptr : &*it;
        }
        return routedReceiver;
    }

    void route(DatagramInbox::Source source, const Datagram& datagram) {
        // What a receiver took in before the scan in force, or while it closed, belongs to no protocol in force.
        const ScanReceiver* receiver = datagram.scan == generation.load(std::memory_order_relaxed) ? receiverOf(source) : nullptr;
        if (!receiver) {
            ++earlierScanDrops;
            return;
        }
        if (isProbe(datagram.bytes)) {
            ++probeDrops;
            return;
        }
        ++handled;
        // A fault in one datagram ends its handling only; the next is handled.
        // Which of the receiver's protocols read it: routeDatagram. Each
        // applies its rules among its own rows.
        try {
            const bool notWhole = routeDatagram(
                receiver->protocols, protocolRecord, receiver->isMulticast(), datagram, choice.isAll(), changes,
                [&](int protocol, RowChange&& change) { table.apply(heard(std::move(change), protocol, datagram)); });
            if (notWhole) ++malformed;
        } catch (const std::exception&) {
            ++decoderFaults;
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
        earlierScanDrops += inbox.discard();
    }

    // ---- The receivers ----

    // The receivers of `next`. A scan of one protocol after another keeps an
    // open multicast receiver: as its own when the group and port are the
    // same (no leave, no re-join), else until its own is bound. Every other
    // receiver of the scan before closes; an endpoint is always made anew.
    void replaceReceivers(ScanChoice next) {
        const bool keep = !next.isAll() && !choice.isAll();
        for (ScanReceiver& receiver : receivers) {
            closeSockets(receiver, !keep);
            if (receiver.multicast) kept.push_back(std::move(receiver));
        }
        receivers = receiversOf(next);
        for (ScanReceiver& receiver : receivers) {
            const auto same = std::find_if(kept.begin(), kept.end(), [&](const ScanReceiver& r) {
                return r.group == receiver.group && r.port == receiver.port;
            });
            if (same == kept.end()) {
                receiver.id = nextReceiverId++;
                continue;
            }
            receiver.id = same->id;
            receiver.multicast = std::move(same->multicast);
            kept.erase(same);
        }
        if (!keep) closeKept();
        routedSource = 0;
    }

    // A closed socket's drop count stays in the statistics.
    void closeSockets(ScanReceiver& receiver, bool multicastToo) {
        if (receiver.endpoint) closedSocketDrops += receiver.endpoint->kernelDrops();
        receiver.endpoint.reset();
        if (!multicastToo || !receiver.multicast) return;
        receiver.multicast->forEachSocket([this](const ScanSocket& socket) { closedSocketDrops += socket.kernelDrops(); });
        receiver.multicast.reset();
    }

    void closeKept() {
        for (ScanReceiver& receiver : kept) closeSockets(receiver, true);
        kept.clear();
        if (std::none_of(receivers.begin(), receivers.end(), [](const ScanReceiver& r) { return r.multicast != nullptr; }))
            interfaceWatch.stop();
    }

    void closeAll() {
        for (ScanReceiver& receiver : receivers) closeSockets(receiver, true);
        receivers.clear();
        routedSource = 0;
        closeKept();
    }

    // Every open receiver: the scan's and those kept.
    template <typename Visit>
    void forEachReceiver(Visit visit) const {
        for (const ScanReceiver& receiver : receivers) visit(receiver);
        for (const ScanReceiver& receiver : kept) visit(receiver);
    }

    // Joins `receiver` on every interface it may, keeping what the system
    // refused for the status (of a scan of one protocol, and of any later
    // look at the interfaces) also when that fails it.
    void join(MulticastSockets& sockets, const QHostAddress& group, const std::vector<InterfaceInfo>& interfaces, bool note) {
        try {
            sockets.joinEverywhere(group, interfaces);
        } catch (const ScanError&) {
            if (note) refusedJoins = sockets.refusedJoins();
            throw;
        }
        if (note) refusedJoins = sockets.refusedJoins();
    }

    // Leaves `receiver` open and listening; an open one stays as it is, and a
    // multicast receiver joins the interfaces that came up since. For a new
    // multicast receiver, a receiver the scan before left open closes once
    // the new one is bound, so a refused bind leaves it as it was.
    void listen(ScanReceiver& receiver, const Reach& reach, bool chosen) {
        const bool note = !choice.isAll();
        if (receiver.multicast) {
            join(*receiver.multicast, receiver.group, reach.interfaces, note);
            return;
        }
        if (receiver.endpoint) return;
        if (chosen && reach.chosenInterface == 0) throw ScanError(QString::fromLatin1(kBindRefused), ScanError::Kind::AddressNotHere);
        SocketOptions options;
        options.scanGeneration = &generation;
        if (!receiver.isMulticast()) {
            // Replies to a broadcast probe come back unicast, and the system
            // hands a unicast datagram to one socket of those sharing a port:
            // a second holder (another copy of this program, or any program)
            // would take replies from the first unseen, and hear the answers
            // to the first's probes. The endpoint holds its port alone, so a
            // second bind is refused and names the holder.
            options.port = receiver.port;
            options.shareAddress = false;
            options.acceptInterface = chosen ? reach.chosenInterface : 0;
            receiver.endpoint = transport->open(options, sinkFor(receiver.id));
            receiver.acceptInterface = options.acceptInterface;
            receiver.endpoint->listen();
            return;
        }
        if (!isIPv4Multicast(receiver.group)) throw ScanError(QString::fromLatin1(kInvalidMulticastGroup), ScanError::Kind::InvalidGroup);
        options.deliverEmpty = false;
        auto sockets = std::make_unique<MulticastSockets>(*transport, receiver.port, options, sinkFor(receiver.id));
        if (note) {
            multicastGroup = receiver.group;
            multicastPort = receiver.port;
        }
        closeKept();
        join(*sockets, receiver.group, reach.interfaces, note);
        sockets->listen();
        receiver.multicast = std::move(sockets);
    }

    // Opens the receivers not open yet and sends every probe. A receiver that
    // cannot open fails its protocols, a probe that cannot leave its own; the
    // others go on. A scan of one protocol throws its failure as it is; one
    // of all throws them all, one a line.
    void probeAndListen() {
        const std::vector<InterfaceInfo> all = transport->interfaces();
        noteInterfaceAddresses(all);
        const Reach reach = reachOf(all, bindAddress);
        if (!choice.isAll()) {
            refusedJoins.clear();
            endpointPort = protocolRecord(choice.index()).port;
            const bool chosen = protocolRecord(choice.index()).usesInterfaceChoice && reach.chosenInterface != 0;
            endpointAddress = chosen ? bindAddress : QString();
        }
        QStringList lines;
        std::vector<ScanError> failures;
        auto fail = [&](const QString& line, const ScanError& error) {
            lines << line;
            failures.push_back(error);
        };
        for (ScanReceiver& receiver : receivers) {
            const bool chosen = receiver.usesInterfaceChoice && !reach.source.isNull();
            try {
                listen(receiver, reach, chosen);
            } catch (const ScanError& error) {
                for (const int protocol : receiver.protocols)
                    fail(QStringLiteral("%1 could not listen: %2").arg(protocolLabel(protocol), error.message()), error);
                continue;
            }
            for (const int protocol : receiver.protocols) {
                try {
                    sendProbe(receiver, protocol, reach, chosen);
                } catch (const ScanError& error) {
                    fail(QStringLiteral("%1: the probe could not leave: %2").arg(protocolLabel(protocol), error.message()), error);
                }
            }
        }
        if (std::any_of(receivers.begin(), receivers.end(), [](const ScanReceiver& r) { return r.multicast != nullptr; }))
            interfaceWatch.start();
        if (failures.empty()) {
            closeKept();
            return;
        }
        if (!choice.isAll()) throw failures.front();
        const bool othersGoOn = std::any_of(receivers.begin(), receivers.end(), [](const ScanReceiver& r) { return r.isOpen(); });
        const ScanError error = ScanError::ofProtocols(lines.join(u'\n'), othersGoOn, std::move(failures));
        if (othersGoOn) throw ProtocolsFailed(error);
        throw error;
    }

    // A listen outlasts the network it began on: a cable put back, an adapter
    // plugged in again (with a new index), an address given to an interface.
    // An open multicast receiver leaves what vanished and joins, by the rule
    // of a new scan, what came. One joined nowhere for now waits for the next look.
    void followInterfaces() {
        const std::vector<InterfaceInfo> all = transport->interfaces();
        noteInterfaceAddresses(all);
        auto follow = [&](ScanReceiver& receiver) {
            if (!receiver.multicast) return;
            receiver.multicast->leaveVanished(receiver.group, all);
            try {
                join(*receiver.multicast, receiver.group, scanInterfaces(all), true);
            } catch (const ScanError&) {
            }
        };
        for (ScanReceiver& receiver : receivers) follow(receiver);
        for (ScanReceiver& receiver : kept) follow(receiver);
    }
};

ScanEngine::ScanEngine(DeviceTable& table, QObject* parent) : ScanEngine(table, systemTransport(), parent) {}

ScanEngine::ScanEngine(DeviceTable& table, std::unique_ptr<Transport> transport, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(this, table, std::move(transport))) {
    table.setLocalAddressQuery([cache = d->ownAddresses] { return cache->first(); });
}

ScanEngine::~ScanEngine() { d->closeAll(); }

void ScanEngine::startScan(ScanChoice choice, const QString& bindAddress) {
    d->replaceReceivers(choice);
    d->startGeneration();
    d->table.clear();
    d->choice = choice;
    d->bindAddress = bindAddress;
    d->probeAndListen();
}

void ScanEngine::probeAgain() { d->probeAndListen(); }

ScanChoice ScanEngine::choice() const { return d->choice; }

void ScanEngine::stop() {
    d->closeAll();
    d->handleAllPending();
}

bool ScanEngine::udpEndpointOpen() const {
    return !d->choice.isAll() && !d->receivers.empty() && d->receivers.front().endpoint;
}
quint16 ScanEngine::udpEndpointPort() const { return d->endpointPort; }
bool ScanEngine::multicastReceiverOpen() const {
    if (d->choice.isAll()) return false;
    bool open = false;
    d->forEachReceiver([&open](const ScanReceiver& r) { open = open || r.multicast; });
    return open;
}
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
    d->forEachReceiver([&](const ScanReceiver& receiver) {
        receiver.forEachSocket(add);
        if (!receiver.multicast) return;
        stats.joinedInterfaces = std::max(stats.joinedInterfaces, receiver.multicast->joinedInterfaces());
        stats.failedJoins = std::max(stats.failedJoins, receiver.multicast->failedJoins());
    });
    stats.repliesHeld = stats.effectiveBufferBytes / kBufferCostOfReply;
    stats.earlierScanDrops = d->earlierScanDrops;
    stats.probeDrops = d->probeDrops;
    stats.decoderFaults = d->decoderFaults;
    stats.malformed = d->malformed;
    stats.queueDrops = d->inbox.drops();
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
    // The interfaces an open receiver listens on: an endpoint on every one or
    // on the chosen address's, a multicast receiver where it joined.
    for (const InterfaceInfo& iface : up) {
        bool listens = false;
        d->forEachReceiver([&](const ScanReceiver& r) { listens = listens || r.listensOn(iface.index); });
        if (listens) status.interfaces << iface.name;
    }
    if (d->choice.isAll()) {
        status.protocolsListening = 0;
        for (const ScanReceiver& receiver : d->receivers)
            if (receiver.isOpen()) status.protocolsListening += int(receiver.protocols.size());
    }
    status.refusedJoins = d->refusedJoins;
    const ReceiveStats stats = receiveStats();
    status.datagrams = stats.datagramsHandled;
    status.kernelDrops = stats.kernelDrops;
    status.engineDrops = stats.queueDrops + stats.decoderFaults;
    status.malformed = stats.malformed;
    return status;
}
