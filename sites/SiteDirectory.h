#pragma once
// What a reader knows of every site: the agents and their devices, built from
// the broker's retained messages and kept up to date by the messages after.
// The window's remote rows and `lumivesta --from` are views of it.
//
// Usage:
//   auto url = parseBrokerUrl(text);                     // sites/BrokerUrl.h: BrokerUrl or a message
//   BrokerAccess access{std::get<BrokerUrl>(url), password, caFile};  // the password only in memory
//   MosquittoClient client(access);                      // sites/MosquittoClient.h; its own thread
//   SiteDirectory directory(client, access.url.prefix);  // the client outlives the directory
//   connect(&directory, &SiteDirectory::deviceAdded, ...);   // and the others
//   directory.start();                                   // connects; retries by itself
//   ...
//   directory.stop();                                    // a new client for another broker
//
// A device (RemoteDevice, SitePayloads.h) carries its row as the local table
// has it (texts, row.protocol, row.lastSeenMSecs as the agent heard it,
// row.interfaceAddress: the agent's interface), its site, agent and stale
// flag; id() names it among all sites. The agent's lastHeard (agent()) is
// when this reader last had a message of it, for a stale row's tooltip.
//
// Rules:
// - On every connection it subscribes to every status, device and event
//   topic under the prefix (QoS 1) and emits retainedStateReceived() once the
//   messages the broker holds have all come in; after that, messages are news.
// - A device message or event is applied only when its `seq` is newer than
//   the one the directory holds for the device, or when it comes from a newer
//   session of the agent (the agent's latest status names its session).
//   Events "added", "updated" and "back" set the device; "removed" and
//   "gone" remove it, as an empty retained device message does.
// - An agent is online from an online status until an offline one. An
//   offline status (a will) whose session is not the agent's latest is
//   ignored: it is the will of a connection the agent has already replaced.
// - A device is stale while its agent is not online, or has not said the
//   device again in its current session (an agent says its whole state on
//   every connection). Stale devices are kept, not removed; deviceChanged()
//   says when a device turns stale or fresh.
// - Every message that fails the reader (SiteMessages.h) is ignored, counted
//   by reason (ignoredCounts()) and told by messageIgnored(); it never
//   changes a device or an agent.
// - When the broker connection is lost, devices and agents are kept as they
//   are (all devices stale) and it connects again after RetryDelays; the
//   retained messages of the new connection bring it up to date. Once they
//   are in, a device the broker no longer holds is removed where the broker
//   still holds its agent's status; where it holds neither (a broker that
//   lost its store), the agent counts as offline and its devices stay,
//   stale, until the agent says them again.
//
// All signals come from the event loop of the thread the directory lives in.
// A burst (a connection's retained state, an agent going offline) emits one
// signal per device; a view that holds many rows may gather them per turn of
// the event loop.

#include "sites/BrokerClient.h"
#include "sites/SiteMessages.h"
#include "sites/SitePayloads.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <vector>

struct SiteAgent {
    QString site;
    QString agent;
    bool online = false;
    AgentStatus status;   // the latest status read (online or offline)
    QDateTime lastHeard;  // when this reader last had a message of the agent (UTC); invalid: only retained ones

    // "SITE/AGENT"
    QString id() const { return site + u'/' + agent; }
};

class SiteDirectory : public QObject {
    Q_OBJECT
public:
    enum class BrokerState { Disconnected, Connecting, Connected };

    SiteDirectory(BrokerClient& client, const QString& prefix, QObject* parent = nullptr);

    void start();
    // Disconnects and stops retrying; devices and agents stay as they are.
    void stop();

    BrokerState brokerState() const { return brokerState_; }
    // Why the last connection ended or failed; empty while connected.
    QString brokerError() const { return brokerError_; }
    // The wait before the next attempt, while Disconnected after start().
    std::chrono::milliseconds retryIn() const { return retryIn_; }
    // The retained state of the current connection is in.
    bool hasRetainedState() const { return retainedIn_; }

    // Every device, ordered by IP text, then protocol, site and agent.
    std::vector<RemoteDevice> devices() const;
    const RemoteDevice* device(const QString& id) const;
    int deviceCount() const { return static_cast<int>(devices_.size()); }
    // Every agent, ordered by site and agent.
    std::vector<SiteAgent> agents() const;
    const SiteAgent* agent(const QString& site, const QString& agent) const;
    int onlineAgentCount() const;
    int offlineAgentCount() const;

    // While deviceAdded, deviceChanged or deviceRemoved is emitted for an
    // agent's event, that event (eventApplied follows); else null: the
    // change came from a device message (the retained state, say).
    const RemoteEvent* eventBeingApplied() const { return applying_; }

    const IgnoredCounts& ignoredCounts() const { return ignored_; }
    qint64 ignoredTotal() const;

    // For tests: where "now" comes from (UTC).
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }

signals:
    void brokerStateChanged(SiteDirectory::BrokerState state, const QString& reason);
    void retainedStateReceived();
    void deviceAdded(const RemoteDevice& device);
    void deviceChanged(const RemoteDevice& device);
    void deviceRemoved(const RemoteDevice& device);
    void agentChanged(const SiteAgent& agent);
    // An agent's event that was applied (its seq was news), as the agent sent it.
    void eventApplied(const RemoteEvent& event);
    void messageIgnored(IgnoredReason reason, const QString& topic);

private:
    void connectNow();
    void onConnected();
    void onDisconnected(const QString& reason);
    void onSubscribed(int id);
    void onMessage(const QString& topic, const QByteArray& payload, bool retained);
    // A message read (readSiteMessage), applied.
    void apply(const QString& topic, bool retained, std::variant<SiteMessage, IgnoredReason>& read);
    void applyStatus(const SiteTopic& topic, const AgentStatus& status);
    void clearStatus(const SiteTopic& topic);
    void applyDevice(RemoteDevice device);
    void removeDevice(const QString& id);
    void applyEvent(const RemoteEvent& event);
    // Whether a message of `session` and `seq` is news for the device held as `id`.
    bool isNews(const QString& id, const QString& session, qint64 seq) const;
    bool isStale(const RemoteDevice& device) const;
    // Sets every device of the agent (every device when `agentId` is empty) stale or fresh as the rule says.
    void refreshStale(const QString& agentId);
    SiteAgent& agentOf(const QString& site, const QString& agent);
    void setBrokerState(BrokerState state, const QString& reason);

    BrokerClient& client_;
    QString prefix_;
    std::function<QDateTime()> clock_;
    BrokerState brokerState_ = BrokerState::Disconnected;
    QString brokerError_;
    bool running_ = false;
    RetryDelays delays_;
    std::chrono::milliseconds retryIn_{0};
    QTimer retry_;
    int subscription_ = -1;
    int marker_ = -1;
    bool retainedIn_ = false;
    QSet<QString> retainedSeen_;        // device ids of the current connection's retained state
    QSet<QString> retainedAgentsSeen_;  // agent ids with a status in it
    QHash<QString, RemoteDevice> devices_;  // by id()
    QHash<QString, SiteAgent> agents_;      // by id()
    IgnoredCounts ignored_{};
    const RemoteEvent* applying_ = nullptr;
};
