#include "sites/SiteDirectory.h"

#include "table/RowIndex.h"

#include <QUuid>

#include <algorithm>

SiteDirectory::SiteDirectory(BrokerClient& client, const QString& prefix, QObject* parent)
    : QObject(parent), client_(client), prefix_(prefix), clock_([] { return QDateTime::currentDateTimeUtc(); }) {
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &SiteDirectory::connectNow);
    connect(&client_, &BrokerClient::connected, this, &SiteDirectory::onConnected);
    connect(&client_, &BrokerClient::disconnected, this, &SiteDirectory::onDisconnected);
    connect(&client_, &BrokerClient::subscribed, this, &SiteDirectory::onSubscribed);
    connect(&client_, &BrokerClient::messageReceived, this, &SiteDirectory::onMessage);
    // A client that reads on its own thread checks the messages there, in
    // batches, while it reads the next ones.
    using Read = std::variant<SiteMessage, IgnoredReason>;
    const bool readElsewhere = client_.readMessagesWith([prefix = prefix_](const QString& topic, const QByteArray& payload) {
        return std::any(readSiteMessage(prefix, topic, payload));
    });
    if (readElsewhere)
        connect(&client_, &BrokerClient::messagesRead, this, [this](std::vector<BrokerClient::ReadMessage>& batch) {
            for (BrokerClient::ReadMessage& message : batch)
                apply(message.topic, message.retained, *std::any_cast<Read>(&message.read));
        });
}

void SiteDirectory::start() {
    running_ = true;
    connectNow();
}

void SiteDirectory::stop() {
    running_ = false;
    retry_.stop();
    client_.disconnectFromBroker();
}

void SiteDirectory::connectNow() {
    if (!running_) return;
    setBrokerState(BrokerState::Connecting, {});
    // A reader of its own each time: nothing of an older connection is kept for it.
    const QString id = QStringLiteral("lumivesta-reader-") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    client_.connectToBroker({id, std::chrono::seconds(10), std::nullopt});
}

void SiteDirectory::onConnected() {
    delays_.reset();
    retainedIn_ = false;
    retainedSeen_.clear();
    retainedAgentsSeen_.clear();
    setBrokerState(BrokerState::Connected, {});
    // QoS 0: a broker sends a connection only a few QoS 1 messages at a time
    // (Mosquitto: 20 in flight, 1,000 queued, the rest of a burst of retained
    // devices dropped), and its acknowledgement of the marker below would
    // overtake the queue. After a lost connection the retained state comes
    // again anyway.
    subscription_ = client_.subscribe(readerTopicFilters(prefix_), 0);
    // A topic nobody publishes: its acknowledgement comes after every retained
    // message of the subscription before it.
    marker_ = client_.subscribe({prefix_ + QStringLiteral("/-")}, 0);
    refreshStale({});
}

void SiteDirectory::onDisconnected(const QString& reason) {
    retainedIn_ = false;
    setBrokerState(BrokerState::Disconnected, reason);
    refreshStale({});
    if (!running_) return;
    retryIn_ = delays_.next();
    retry_.start(retryIn_);
}

void SiteDirectory::onSubscribed(int id) {
    if (id != marker_ || retainedIn_) return;
    retainedIn_ = true;
    // An agent the broker says nothing of is not known to be online.
    bool agentWentOffline = false;
    for (SiteAgent& agent : agents_) {
        if (retainedAgentsSeen_.contains(agent.id()) || !agent.online) continue;
        agent.online = false;
        agentWentOffline = true;
        emit agentChanged(agent);
    }
    // A device the broker no longer holds, of an agent it still holds, is
    // gone. (Most were held: the agent's name is made only for the others.)
    QStringList gone;
    for (auto it = devices_.cbegin(); it != devices_.cend(); ++it)
        if (!retainedSeen_.contains(it.key()) && retainedAgentsSeen_.contains(it->site + u'/' + it->agent))
            gone << it.key();
    for (const QString& deviceId : std::as_const(gone)) removeDevice(deviceId);
    // Every other change since the connection was made refreshed the devices
    // it touched: only agents that went offline just now leave any to refresh.
    if (agentWentOffline) refreshStale({});
    emit retainedStateReceived();
}

void SiteDirectory::onMessage(const QString& topic, const QByteArray& payload, bool retained) {
    auto read = readSiteMessage(prefix_, topic, payload);
    apply(topic, retained, read);
}

void SiteDirectory::apply(const QString& topic, bool retained, std::variant<SiteMessage, IgnoredReason>& read) {
    if (const auto* reason = std::get_if<IgnoredReason>(&read)) {
        ++ignored_[static_cast<std::size_t>(*reason)];
        emit messageIgnored(*reason, topic);
        return;
    }
    SiteMessage& message = std::get<SiteMessage>(read);
    // A deletion (an empty payload) adds no agent: anyone may send one for
    // any topic, and it says nothing of an agent not known already.
    const bool deletion =
        message.kind == SiteMessage::Kind::StatusCleared || message.kind == SiteMessage::Kind::DeviceDeleted;
    if (!deletion || agent(message.topic.site, message.topic.agent)) {
        SiteAgent& owner = agentOf(message.topic.site, message.topic.agent);
        if (!retained) owner.lastHeard = clock_();
    }
    switch (message.kind) {
    case SiteMessage::Kind::Status: return applyStatus(message.topic, message.status);
    case SiteMessage::Kind::StatusCleared: return clearStatus(message.topic);
    case SiteMessage::Kind::Device: return applyDevice(std::move(message.device));
    case SiteMessage::Kind::DeviceDeleted: {
        const QString id = message.topic.site + u'/' + message.topic.agent + u'/' + message.topic.deviceKey;
        retainedSeen_.remove(id);
        return removeDevice(id);
    }
    case SiteMessage::Kind::Event: return applyEvent(message.event);
    }
}

void SiteDirectory::applyStatus(const SiteTopic& topic, const AgentStatus& status) {
    SiteAgent& agent = agentOf(topic.site, topic.agent);
    retainedAgentsSeen_.insert(agent.id());
    // The will of a connection the agent has replaced says nothing of it.
    if (!status.online && !agent.status.session.isEmpty() && status.session != agent.status.session) return;
    agent.online = status.online;
    agent.status = status;
    emit agentChanged(agent);
    refreshStale(agent.id());
}

void SiteDirectory::clearStatus(const SiteTopic& topic) {
    if (!agent(topic.site, topic.agent)) return;
    SiteAgent& agent = agentOf(topic.site, topic.agent);
    agent.online = false;
    agent.status = {};
    emit agentChanged(agent);
    refreshStale(agent.id());
}

bool SiteDirectory::isNews(const QString& id, const QString& session, qint64 seq) const {
    const auto held = devices_.constFind(id);
    if (held == devices_.cend()) return true;
    if (held->session == session) return seq > held->seq;
    const SiteAgent* owner = agent(held->site, held->agent);
    const QString latest = owner ? owner->status.session : QString();
    // Another session than the one held: news unless the held one is the agent's latest.
    return session == latest || held->session != latest;
}

bool SiteDirectory::isStale(const RemoteDevice& device) const {
    const SiteAgent* owner = agent(device.site, device.agent);
    return brokerState_ != BrokerState::Connected || !owner || !owner->online || owner->status.session != device.session;
}

void SiteDirectory::applyDevice(RemoteDevice device) {
    const QString id = device.id();
    retainedSeen_.insert(id);
    if (!isNews(id, device.session, device.seq)) return;
    device.stale = isStale(device);
    const auto held = devices_.find(id);
    if (held == devices_.end()) {
        const RemoteDevice& added = *devices_.insert(id, std::move(device));
        emit deviceAdded(added);
        return;
    }
    if (!device.firstSeen.isValid()) device.firstSeen = held->firstSeen;
    *held = std::move(device);
    emit deviceChanged(*held);
}

void SiteDirectory::removeDevice(const QString& id) {
    const auto held = devices_.find(id);
    if (held == devices_.end()) return;
    const RemoteDevice removed = std::move(*held);
    devices_.erase(held);
    emit deviceRemoved(removed);
}

void SiteDirectory::applyEvent(const RemoteEvent& event) {
    const QString id = event.device.id();
    if (!isNews(id, event.device.session, event.device.seq)) return;
    applying_ = &event;
    switch (event.event) {
    case DeviceEvent::Added:
    case DeviceEvent::Updated:
    case DeviceEvent::Back: applyDevice(event.device); break;
    case DeviceEvent::Removed:
    case DeviceEvent::Gone: removeDevice(id); break;
    }
    applying_ = nullptr;
    emit eventApplied(event);
}

void SiteDirectory::refreshStale(const QString& agentId) {
    // The agent's devices by its site and name, without a text made per device.
    const qsizetype slash = agentId.indexOf(u'/');
    const QStringView site = QStringView(agentId).left(slash), name = QStringView(agentId).mid(slash + 1);
    for (RemoteDevice& device : devices_) {
        if (!agentId.isEmpty() && (device.site != site || device.agent != name)) continue;
        const bool stale = isStale(device);
        if (stale == device.stale) continue;
        device.stale = stale;
        emit deviceChanged(device);
    }
}

SiteAgent& SiteDirectory::agentOf(const QString& site, const QString& agent) {
    const QString id = site + u'/' + agent;
    auto it = agents_.find(id);
    if (it == agents_.end()) it = agents_.insert(id, SiteAgent{site, agent, false, {}, {}});
    return *it;
}

void SiteDirectory::setBrokerState(BrokerState state, const QString& reason) {
    brokerState_ = state;
    brokerError_ = reason;
    emit brokerStateChanged(state, reason);
}

std::vector<RemoteDevice> SiteDirectory::devices() const {
    // Sorted as references, by the id each is held under (its id()), then copied once.
    // An IPv4 text is compared by its packed key (the same order as the text's).
    struct Held {
        RowIndex::SortKey ipKey;
        const QString* id;
        const RemoteDevice* device;
    };
    std::vector<Held> held;
    held.reserve(static_cast<std::size_t>(devices_.size()));
    for (auto it = devices_.cbegin(); it != devices_.cend(); ++it)
        held.push_back({RowIndex::sortKey(it->row.ip), &it.key(), &it.value()});
    std::sort(held.begin(), held.end(), [](const Held& a, const Held& b) {
        const DeviceRow& rowA = a.device->row;
        const DeviceRow& rowB = b.device->row;
        if (a.ipKey != RowIndex::kUnpacked && b.ipKey != RowIndex::kUnpacked) {
            if (a.ipKey != b.ipKey) return a.ipKey < b.ipKey;
        } else if (rowA.ip != rowB.ip) {
            return ipTextLess(rowA.ip, rowB.ip);
        }
        if (rowA.protocol != rowB.protocol) return rowA.protocol < rowB.protocol;
        return *a.id < *b.id;
    });
    std::vector<RemoteDevice> list;
    list.reserve(held.size());
    for (const Held& h : held) list.push_back(*h.device);
    return list;
}

const RemoteDevice* SiteDirectory::device(const QString& id) const {
    const auto it = devices_.constFind(id);
    return it == devices_.cend() ? nullptr : &*it;
}

std::vector<SiteAgent> SiteDirectory::agents() const {
    std::vector<SiteAgent> list(agents_.cbegin(), agents_.cend());
    std::sort(list.begin(), list.end(), [](const SiteAgent& a, const SiteAgent& b) { return a.id() < b.id(); });
    return list;
}

const SiteAgent* SiteDirectory::agent(const QString& site, const QString& agent) const {
    const auto it = agents_.constFind(site + u'/' + agent);
    return it == agents_.cend() ? nullptr : &*it;
}

int SiteDirectory::onlineAgentCount() const {
    return static_cast<int>(std::count_if(agents_.cbegin(), agents_.cend(), [](const SiteAgent& a) { return a.online; }));
}

int SiteDirectory::offlineAgentCount() const { return static_cast<int>(agents_.size()) - onlineAgentCount(); }

qint64 SiteDirectory::ignoredTotal() const {
    qint64 total = 0;
    for (const qint64 count : ignored_) total += count;
    return total;
}
