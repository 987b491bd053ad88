#pragma once
// The agent's side: follows a device table and keeps the broker's copy of it
// under PREFIX/SITE/AGENT (SitePayloads.h has the messages).
// - Each connection is a session with a new id; the connection's will is the
//   offline status of that session ("lost"), and the first messages on it are
//   the online status and then every device the table lists, so a broker that
//   lost its store is whole again; a device removed while away is deleted then.
// - While connected, a device added, updated or back gets an event on the
//   event topic and then its retained message on its topic; a device removed
//   or gone an event and then an empty retained message (deleted). A device
//   known by IP and host name whose host name changes has a new key: its old
//   topic is deleted.
// - A device an earlier run of the agent left on the broker (retained under
//   its own topics) that this run has not found once kLeftoverRounds rounds
//   of probes went by is deleted: by then it would have been gone.
// - It reconnects by itself after RetryDelays whenever the connection ends.
// - stop() publishes the offline status "stopped", waits for the broker's
//   acknowledgements (at most kStopWait), disconnects and emits stopped().

#include "sites/BrokerClient.h"
#include "sites/SitePayloads.h"
#include "table/DeviceEvents.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

struct AgentIdentity {
    QString site;   // reduced (SiteTopics.h)
    QString agent;  // reduced
    QString version;
    QDateTime started;
    std::vector<int> protocols;
    // The host's interfaces, asked afresh on every connection.
    std::function<std::vector<AgentInterface>()> interfaces;
};

class SitePublisher : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kStopWait{2000};
    static constexpr int kLeftoverRounds = 4;

    // `sources` say each row's protocol and interface, as for the event stream.
    SitePublisher(BrokerClient& client, const QString& prefix, AgentIdentity identity, const DeviceTable& table,
                  TableWatch::Sources sources, QObject* parent = nullptr);

    void start();
    void stop();
    // A round of probes began (--repeat): rows silent for three rounds go.
    void startRound();

    bool isConnected() const { return client_.state() == BrokerClient::State::Connected; }
    int deviceCount() const { return static_cast<int>(devices_.size()); }
    QString session() const { return session_; }
    std::chrono::milliseconds retryIn() const { return retryIn_; }

signals:
    void connected();
    void disconnected(const QString& reason);
    void deviceCountChanged(int count);
    void stopped();

private:
    void connectNow();
    void onConnected();
    void onDisconnected(const QString& reason);
    void onMessage(const QString& topic, const QByteArray& payload, bool retained);
    void report(DeviceEvent event, const QDateTime& time, const WatchedDevice& watched);
    void publishDevice(const RemoteDevice& device);
    void publishDeletion(const QString& key);
    void publishEvent(DeviceEvent event, const QDateTime& time, RemoteDevice device);
    QString topicOf(const QString& key) const;
    TableWatch::Sources withKeyChanges(TableWatch::Sources sources);
    void finishStop();

    BrokerClient& client_;
    QString prefix_;
    AgentIdentity identity_;
    QString session_;
    qint64 seq_ = 0;
    QHash<QString, RemoteDevice> devices_;  // by key, as the table lists them now
    QSet<QString> deletedWhileAway_;
    QDateTime carriedFirstSeen_;  // of a device whose key changed with its texts
    QSet<QString> leftovers_;     // keys the broker held for this agent when it connected
    int rounds_ = 0;
    RetryDelays delays_;
    std::chrono::milliseconds retryIn_{0};
    QTimer retry_;
    QTimer stopWait_;
    bool running_ = false;
    bool stopping_ = false;
    // Last: it reports the rows already listed while it is made.
    TableWatch watch_;
};
