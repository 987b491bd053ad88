#include "scan/ScanEngine.h"

#include "scan/DeviceTable.h"
#include "scan/LocalAddresses.h"
#include "scan/ProtocolTable.h"
#include "scan/Routing.h"
#include "scan/ScanInterfaces.h"
#include "scan/UdpReceiver.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QSet>

#include <algorithm>
#include <limits>
#include <mutex>
#include <utility>

namespace {

const QHostAddress kmDNSGroup(QStringLiteral("224.0.0.251"));
const QHostAddress kLiveWireGroup(QStringLiteral("239.192.255.3"));
const QHostAddress kSAPGroup(QStringLiteral("239.255.255.255"));
const QHostAddress kLimitedBroadcast(QHostAddress::Broadcast);
constexpr quint16 kmDNSPort = 5353;
constexpr quint16 kSAPPort = 9875;

// Datagrams handled per turn of the event loop, so a flood of replies leaves
// the window responsive between turns.
constexpr std::size_t kHandledPerTurn = 4096;

enum class Source { UdpEndpoint, MulticastReceiver };

bool isIPv4Multicast(const QHostAddress& address) {
    bool ok = false;
    const quint32 ip = address.toIPv4Address(&ok);
    return ok && (ip >> 28) == 0xE;
}

// Sends `payload` through every interface of `interfaces` (the system's choice
// when there is none). The scan goes on when at least one send left; when every
// one failed, the first failure is the scan's error.
void sendThroughEach(UdpReceiver& socket, const QByteArray& payload, const QHostAddress& to, quint16 port,
                     const std::vector<InterfaceInfo>& interfaces) {
    if (interfaces.empty()) {
        socket.sendTo(payload, to, port);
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

}  // namespace

struct ScanEngine::Impl {
    ScanEngine* q;
    DeviceTable& table;
    int protocolIndex = 0;

    // The UDP endpoint: replaced by every scan; `endpointSocket` is null while closed.
    quint16 endpointPort = kmDNSPort;
    int endpointInterface = 0;  // the chosen address's interface; 0: every one
    QString endpointAddress;    // the chosen address; empty: every one
    std::unique_ptr<UdpReceiver> endpointSocket;

    // The multicast receiver: made with the engine, never replaced.
    QHostAddress multicastGroup = kmDNSGroup;
    quint16 multicastPort = kmDNSPort;
    std::unique_ptr<UdpReceiver> multicastSocket;
    QSet<int> joinedInterfaces;
    QStringList refusedJoins;  // of the latest scan: "<interface>: <the system's reason>"

    std::shared_ptr<LocalAddressCache> ownAddresses = std::make_shared<LocalAddressCache>();
    // Every probe this engine has sent (one per protocol at most: probes are
    // fixed). A copy looped back to this host can still wait in a receiver
    // several scans later, when a receiver stays open or is closed only by a
    // later scan's start, and must never be taken for an answer.
    std::vector<SentProbe> sentProbes;
    qint64 handled = 0;

    // Batches the receive loops handed over, waiting for the engine's thread.
    std::mutex inboxMutex;
    std::vector<std::pair<Source, std::vector<Datagram>>> inbox;
    bool turnPosted = false;
    // The batch being handled, with how far it got.
    std::vector<std::pair<Source, std::vector<Datagram>>> handling;
    std::size_t handlingBatch = 0, handlingItem = 0;

    QString bindAddress;  // the scan's chosen address; empty for every interface

    Impl(ScanEngine* engine, DeviceTable& t) : q(engine), table(t) {}

    UdpReceiver::Sink sinkFor(Source source) {
        return [this, source](std::vector<Datagram>&& batch) { handOver(source, std::move(batch)); };
    }

    // On a loop's thread: queue the batch and make sure a turn is posted.
    void handOver(Source source, std::vector<Datagram>&& batch) {
        bool post = false;
        {
            std::lock_guard lock(inboxMutex);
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
    // force now. Returns how many it routed.
    std::size_t handlePending(std::size_t limit) {
        std::size_t count = 0;
        while (count < limit) {
            if (handlingBatch >= handling.size()) {
                handling.clear();
                handlingBatch = handlingItem = 0;
                std::lock_guard lock(inboxMutex);
                if (inbox.empty()) break;
                handling.swap(inbox);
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
        return count;
    }

    void route(Source source, const Datagram& datagram) {
        for (const SentProbe& probe : sentProbes) {
            if (datagram.PeerPort == probe.sourcePort &&
                isOwnProbe(datagram.bytes, datagram.PeerIP, datagram.PeerPort, probe, ownAddresses->addresses()))
                return;
        }
        ++handled;
        // A fault in one datagram ends its handling only; the next is handled.
        try {
            if (source == Source::UdpEndpoint)
                UDPServer1UDPRead(protocolIndex, datagram, table);
            else
                IdIPMCastClient1IPMCastRead(protocolIndex, datagram, table);
        } catch (const std::exception&) {
        }
    }

    // Everything the loops handed over, handled now (a close serves them).
    void handleAllPending() {
        const std::size_t count = handlePending(std::numeric_limits<std::size_t>::max());
        if (count > 0) emit q->datagramsHandled(static_cast<int>(count));
    }

    void closeEndpoint() {
        endpointSocket.reset();
        handleAllPending();
    }
    void closeMulticastReceiver() {
        multicastSocket.reset();
        handleAllPending();
    }

    void openEndpoint() {
        if (endpointSocket) return;
        UdpReceiver::Options options;
        options.port = endpointPort;
        options.acceptInterface = endpointInterface;
        endpointSocket = std::make_unique<UdpReceiver>(options, sinkFor(Source::UdpEndpoint));
    }

    void setMulticastGroup(const QHostAddress& group, quint16 port) {
        if (!isIPv4Multicast(group)) throw ScanError(QString::fromLatin1(kInvalidMulticastGroup));
        if (group != multicastGroup) closeMulticastReceiver();
        multicastGroup = group;
        multicastPort = port;
    }

    // An open receiver stays as it is (no leave, no re-join); it only joins
    // its group on interfaces that came up since it was opened.
    void openMulticastReceiver(const std::vector<InterfaceInfo>& interfaces) {
        if (multicastSocket) {
            for (const InterfaceInfo& iface : interfaces) {
                if (joinedInterfaces.contains(iface.index)) continue;
                try {
                    multicastSocket->joinGroup(multicastGroup, iface.index);
                    joinedInterfaces << iface.index;
                } catch (const ScanError& error) {
                    // Left for the next scan; the other interfaces keep listening.
                    refusedJoins << iface.name + QStringLiteral(": ") + error.message();
                }
            }
            return;
        }
        UdpReceiver::Options options;
        options.port = multicastPort;
        options.deliverEmpty = false;
        auto socket = std::make_unique<UdpReceiver>(options, sinkFor(Source::MulticastReceiver));
        QSet<int> joined;
        if (interfaces.empty()) socket->joinGroup(multicastGroup, 0);
        for (const InterfaceInfo& iface : interfaces) {
            try {
                socket->joinGroup(multicastGroup, iface.index);
            } catch (const ScanError& error) {
                refusedJoins << iface.name + QStringLiteral(": ") + error.message();
                throw;
            }
            joined << iface.index;
        }
        socket->listen();
        multicastSocket = std::move(socket);
        joinedInterfaces = joined;
    }

    // Sends the probe from the open endpoint. When it cannot leave, the scan
    // ends with the endpoint open, and an open endpoint listens.
    void sendProbe(const QByteArray& probe, const QHostAddress& to, quint16 port,
                   const std::vector<InterfaceInfo>& interfaces, const QHostAddress& source = {}) {
        SentProbe sent{probe, endpointSocket->port()};
        const bool known = std::any_of(sentProbes.begin(), sentProbes.end(), [&](const SentProbe& p) {
            return p.sourcePort == sent.sourcePort && p.bytes == sent.bytes;
        });
        if (!known) sentProbes.push_back(std::move(sent));
        try {
            if (!source.isNull())
                endpointSocket->sendTo(probe, to, port, endpointInterface, source);
            else
                sendThroughEach(*endpointSocket, probe, to, port, interfaces);
        } catch (const ScanError&) {
            endpointSocket->listen();
            throw;
        }
    }
};

ScanEngine::ScanEngine(DeviceTable& table, QObject* parent)
    : QObject(parent), d(std::make_unique<Impl>(this, table)) {
    table.setLocalAddressQuery([cache = d->ownAddresses] { return cache->first(); });
}

ScanEngine::~ScanEngine() {
    d->endpointSocket.reset();
    d->multicastSocket.reset();
}

void ScanEngine::startScan(int protocolIndex, const QString& bindAddress) {
    d->table.Clear();
    d->protocolIndex = protocolIndex;
    d->bindAddress = bindAddress;
    // A new endpoint: nothing of the previous scan's survives on it.
    d->closeEndpoint();
    probeAndListen();
}

void ScanEngine::probeAgain() { probeAndListen(); }

void ScanEngine::probeAndListen() {
    const int protocolIndex = d->protocolIndex;
    const QString& bindAddress = d->bindAddress;
    const QByteArray probe = buildProbe(protocolIndex).toQByteArray();
    d->refusedJoins.clear();
    d->endpointPort = protocolPort(protocolIndex);
    d->endpointInterface = 0;
    d->endpointAddress.clear();

    const std::vector<InterfaceInfo> all = systemInterfaces();
    const std::vector<InterfaceInfo> interfaces = scanInterfaces(all);
    QHostAddress source;
    if ((protocolIndex == Protocol::IPAudioModule || protocolIndex == Protocol::Tavelorn) &&
        !meansEveryInterface(bindAddress)) {
        source = QHostAddress(bindAddress);
        const std::optional<InterfaceInfo> chosen = interfaceHolding(source, all);
        if (!chosen) throw ScanError(QString::fromLatin1(kBindRefused));
        d->endpointInterface = chosen->index;
        d->endpointAddress = bindAddress;
    }

    switch (protocolIndex) {
    case Protocol::NDI:
    case Protocol::DanteController:
    case Protocol::DanteDevice:
        d->openEndpoint();
        d->sendProbe(probe, kmDNSGroup, kmDNSPort, interfaces);
        d->setMulticastGroup(kmDNSGroup, kmDNSPort);
        d->closeEndpoint();
        d->openMulticastReceiver(interfaces);
        break;
    case Protocol::LiveWire:
        d->openEndpoint();
        d->sendProbe(probe, kLiveWireGroup, static_cast<quint16>(d->endpointPort - 1), interfaces);
        d->setMulticastGroup(kLiveWireGroup, d->endpointPort);
        d->closeEndpoint();
        d->openMulticastReceiver(interfaces);
        break;
    case Protocol::SAP:
        d->setMulticastGroup(kSAPGroup, kSAPPort);
        d->closeEndpoint();
        d->openMulticastReceiver(interfaces);
        break;
    default:
        d->openEndpoint();
        if (!probe.isEmpty()) d->sendProbe(probe, kLimitedBroadcast, d->endpointPort, interfaces, source);
        d->endpointSocket->listen();
        d->closeMulticastReceiver();
        break;
    }
}

int ScanEngine::ProtocolIndex() const { return d->protocolIndex; }

void ScanEngine::stop() {
    d->closeEndpoint();
    d->closeMulticastReceiver();
}

bool ScanEngine::udpEndpointOpen() const { return d->endpointSocket != nullptr; }
quint16 ScanEngine::udpEndpointPort() const { return d->endpointPort; }
bool ScanEngine::multicastReceiverOpen() const { return d->multicastSocket != nullptr; }
QString ScanEngine::multicastGroup() const { return d->multicastGroup.toString(); }
quint16 ScanEngine::multicastPort() const { return d->multicastPort; }

ReceiveStats ScanEngine::receiveStats() const {
    ReceiveStats stats;
    stats.datagramsHandled = d->handled;
    stats.requestedBufferBytes = kRequestedReceiveBuffer;
    for (const UdpReceiver* socket : {d->endpointSocket.get(), d->multicastSocket.get()}) {
        if (!socket || !socket->listening()) continue;
        const int granted = socket->receiveBufferBytes();
        stats.effectiveBufferBytes = stats.effectiveBufferBytes == 0 ? granted : std::min(stats.effectiveBufferBytes, granted);
        stats.kernelDrops += socket->kernelDrops();
    }
    stats.repliesHeld = stats.effectiveBufferBytes / kBufferCostOfReply;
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
    const std::vector<InterfaceInfo> up = scanInterfaces(systemInterfaces());
    status.interfacesUp = int(up.size());
    for (const InterfaceInfo& iface : up) {
        const bool listens = status.endpointOpen ? d->endpointInterface == 0 || d->endpointInterface == iface.index
                                                 : status.multicastOpen && d->joinedInterfaces.contains(iface.index);
        if (listens) status.interfaces << iface.name;
    }
    status.refusedJoins = d->refusedJoins;
    const ReceiveStats stats = receiveStats();
    status.datagrams = stats.datagramsHandled;
    status.kernelDrops = stats.kernelDrops;
    return status;
}
