/*
 * Mirrors a device table to a broker: table changes reach report() through watch_, which updates
 * devices_ and, while connected, publishes at once. While disconnected, devices_ and
 * deletedWhileAway_ gather the changes, and onConnected() sends the outcome, not the single
 * events, under a fresh session. A lost connection leads from onDisconnected() through retry_ back
 * to connectNow(), until stop() ends the loop.
 */
#include "sites/SitePublisher.h"

#include "sites/SiteTopics.h"

#include <QUuid>

SitePublisher::SitePublisher(BrokerClient& client, const QString& prefix, AgentIdentity identity, const DeviceTable& table,
                             TableWatch::Sources sources, QObject* parent)
    : QObject(parent), client_(client), prefix_(prefix), identity_(std::move(identity)),
      watch_(table, withKeyChanges(std::move(sources)),
             [this](DeviceEvent event, const QDateTime& time, const WatchedDevice& watched) { report(event, time, watched); }) {
    connect(&table, &DeviceTable::rowConfirmed, &watch_, &TableWatch::rowHeard);
    retry_.setSingleShot(true);
    connect(&retry_, &QTimer::timeout, this, &SitePublisher::connectNow);
    stopWait_.setSingleShot(true);
    connect(&stopWait_, &QTimer::timeout, this, &SitePublisher::finishStop);
    connect(&client_, &BrokerClient::connected, this, &SitePublisher::onConnected);
    connect(&client_, &BrokerClient::disconnected, this, &SitePublisher::onDisconnected);
    connect(&client_, &BrokerClient::messageReceived, this, &SitePublisher::onMessage);
    // This signal can come at any time of a run, so it counts only while stop() is waiting.
    // finishStop() stops the timer first, so a later signal does not finish twice.
    connect(&client_, &BrokerClient::allAcknowledged, this, [this] {
        if (stopping_ && stopWait_.isActive()) finishStop();
    });
}

void SitePublisher::start() {
    running_ = true;
    connectNow();
}

void SitePublisher::stop() {
    running_ = false;
    stopping_ = true;
    retry_.stop();
    if (!isConnected()) {
        QTimer::singleShot(0, this, [this] { emit stopped(); });
        client_.disconnectFromBroker();
        return;
    }
    const SiteTopic status{SiteTopic::Kind::Status, identity_.site, identity_.agent, {}};
    // A clean disconnect makes the broker discard the will, so without this message the retained
    // status would stay "online".
    client_.publish(status.text(prefix_), offlineStatusPayload(session_, kReasonStopped), 1, true);
    stopWait_.start(kStopWait);
    if (client_.unacknowledged() == 0) finishStop();
}

// stopped() is not emitted here: it follows from the client's disconnected signal, which
// onDisconnected() takes for the end of a stop because stopping_ is still set.
void SitePublisher::finishStop() {
    stopWait_.stop();
    client_.disconnectFromBroker();
}

void SitePublisher::connectNow() {
    if (!running_) return;
    // The id must exist before connecting, because the will handed over with the connection
    // already names the session.
    session_ = QUuid::createUuid().toString(QUuid::WithoutBraces);
    seq_ = 0;
    const SiteTopic status{SiteTopic::Kind::Status, identity_.site, identity_.agent, {}};
    // One id per agent: a new connection ends the broker's hold of an older one
    // (its will comes first), so the older will never follows the new status.
    const QString clientId = QStringLiteral("lumivesta-agent-%1-%2").arg(identity_.site, identity_.agent);
    client_.connectToBroker({clientId, std::chrono::seconds(10),
                             BrokerClient::Will{status.text(prefix_), offlineStatusPayload(session_, kReasonLost), true}});
}

void SitePublisher::onConnected() {
    delays_.reset();
    AgentStatus status;
    status.online = true;
    status.session = session_;
    status.site = identity_.site;
    status.agent = identity_.agent;
    status.version = identity_.version;
    status.started = identity_.started;
    status.protocols = identity_.protocols;
    if (identity_.interfaces) status.interfaces = identity_.interfaces();
    const SiteTopic topic{SiteTopic::Kind::Status, identity_.site, identity_.agent, {}};
    client_.publish(topic.text(prefix_), onlineStatusPayload(status), 1, true);
    // Each listed device is stamped anew, since its stored session and seq belong to an earlier
    // connection or to none. Three devices take 1 to 3, and the next update then uses 4 for its
    // event and 5 for its device message.
    for (RemoteDevice& device : devices_) {
        device.session = session_;
        device.seq = ++seq_;
        publishDevice(device);
    }
    for (const QString& key : std::as_const(deletedWhileAway_)) publishDeletion(key);
    deletedWhileAway_.clear();
    // What the broker still holds of this agent, to clear what no run says any more.
    client_.subscribe({SiteTopic{SiteTopic::Kind::Device, identity_.site, identity_.agent, QStringLiteral("+")}.text(prefix_)}, 1,
                      false);
    emit connected();
    emit deviceCountChanged(deviceCount());
}

void SitePublisher::onDisconnected(const QString& reason) {
    if (stopping_) {
        stopping_ = false;
        emit stopped();
        return;
    }
    emit disconnected(reason);
    // Checked after the signal, as a slot of disconnected() may have called stop().
    if (!running_) return;
    retryIn_ = delays_.next();
    retry_.start(retryIn_);
}

TableWatch::Sources SitePublisher::withKeyChanges(TableWatch::Sources sources) {
    sources.textsChanged = [this](const WatchedDevice& before, const WatchedDevice& after) {
        const QString oldKey = deviceKey(before.device.protocolIndex, before.device.row);
        if (oldKey == deviceKey(after.device.protocolIndex, after.device.row)) return;
        // A row known by IP and host name took another name: its old topic goes.
        const auto held = devices_.constFind(oldKey);
        // Kept for the next report() that is no removal, so that a device first heard at 09:00 and
        // renamed at 11:00 still says 09:00.
        if (held != devices_.cend()) carriedFirstSeen_ = held->firstSeen;
        devices_.remove(oldKey);
        if (isConnected()) publishDeletion(oldKey);
        else deletedWhileAway_.insert(oldKey);
    };
    return sources;
}

// Only collects keys; startRound() deletes them later, as a device not heard yet in this run may
// still answer. onConnected() publishes the listed devices before it subscribes, so their retained
// copies come back too and the devices_ check passes over them.
void SitePublisher::onMessage(const QString& topic, const QByteArray& payload, bool retained) {
    const std::optional<SiteTopic> parsed = parseSiteTopic(prefix_, topic);
    if (!retained || payload.isEmpty() || !parsed || parsed->kind != SiteTopic::Kind::Device ||
        parsed->site != identity_.site || parsed->agent != identity_.agent)
        return;
    if (!devices_.contains(parsed->deviceKey)) leftovers_.insert(parsed->deviceKey);
}

void SitePublisher::startRound() {
    watch_.startRound();
    // The count grows while disconnected too. With kLeftoverRounds at 4, the first three calls
    // return here; from the fourth on, each connected round clears what was collected, including
    // keys from a later reconnect.
    if (++rounds_ < kLeftoverRounds || !isConnected()) return;
    // A leftover may have been heard since it was collected, so devices_ is asked again before its
    // topic is deleted.
    for (const QString& key : std::as_const(leftovers_))
        if (!devices_.contains(key)) publishDeletion(key);
    leftovers_.clear();
}

QString SitePublisher::topicOf(const QString& key) const {
    return SiteTopic{SiteTopic::Kind::Device, identity_.site, identity_.agent, key}.text(prefix_);
}

void SitePublisher::report(DeviceEvent event, const QDateTime& time, const WatchedDevice& watched) {
    RemoteDevice device;
    device.site = identity_.site;
    device.agent = identity_.agent;
    device.row = watched.device.row;
    device.row.protocol = watched.device.protocolIndex;
    device.row.interfaceAddress = watched.interfaceAddress;
    device.row.lastSeenMSecs = watched.lastSeen.isValid() ? watched.lastSeen.toMSecsSinceEpoch() : 0;
    device.key = deviceKey(device.row.protocol, device.row);
    const int before = deviceCount();
    const bool removal = event == DeviceEvent::Removed || event == DeviceEvent::Gone;
    if (removal) {
        devices_.remove(device.key);
        if (!isConnected()) deletedWhileAway_.insert(device.key);
    } else {
        const auto held = devices_.constFind(device.key);
        // Taken out even when the held date wins below, so that it cannot pass to an unrelated
        // device in a later report.
        const QDateTime carried = std::exchange(carriedFirstSeen_, QDateTime());
        device.firstSeen = held != devices_.cend() && held->firstSeen.isValid() ? held->firstSeen
                           : carried.isValid()                                 ? carried
                                                                               : time;
        // A device removed and heard again while disconnected must leave this set: onConnected()
        // sends the devices first and the deletions after, so an old entry would delete the topic
        // just published.
        deletedWhileAway_.remove(device.key);
    }
    if (isConnected()) {
        // The event first: a reader that applies it has the device's state
        // before the device's own message says the same.
        device.session = session_;
        publishEvent(event, time, device);
        if (removal) {
            publishDeletion(device.key);
        } else {
            device.seq = ++seq_;
            publishDevice(device);
        }
    }
    if (!removal) devices_.insert(device.key, device);
    if (deviceCount() != before) emit deviceCountChanged(deviceCount());
}

void SitePublisher::publishDevice(const RemoteDevice& device) {
    client_.publish(topicOf(device.key), devicePayload(device), 1, true);
}

void SitePublisher::publishDeletion(const QString& key) { client_.publish(topicOf(key), QByteArray(), 1, true); }

// Takes the device by value: the event's seq goes into this copy, and the caller's device keeps
// its own. The event is not retained, so a reader that subscribes later is not given an old one as
// new.
void SitePublisher::publishEvent(DeviceEvent event, const QDateTime& time, RemoteDevice device) {
    device.seq = ++seq_;
    const SiteTopic topic{SiteTopic::Kind::Events, identity_.site, identity_.agent, {}};
    client_.publish(topic.text(prefix_), eventPayload({event, time, std::move(device)}), 1, false);
}
