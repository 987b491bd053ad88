#pragma once
// The messages of a site, as an agent writes them and a reader reads them
// back (SiteMessages.h). Every payload is one JSON object:
//   status, online:  {"state":"online","session":S,"site":..,"agent":..,
//                     "version":..,"started":"<UTC ISO 8601>",
//                     "interfaces":[{"name":"eth0","address":"10.1.2.3/24"}],
//                     "protocols":[indexes]}
//   status, offline: {"state":"offline","session":S,"reason":"lost"|"stopped"}
//                    (the will says "lost"; a clean stop "stopped")
//   device:          the device as a scan's JSON writes it (with "protocol",
//                    "interface", "lastSeen") plus "firstSeen", "site",
//                    "agent", "session" and "seq"
//   events:          the event stream's line (table/DeviceEvents.h) plus
//                    "site", "agent", "session" and "seq"
// "seq" grows with every message of a session, across all of its topics; a
// session is one connection of an agent.

#include "protocols/Protocol.h"
#include "table/DeviceEvents.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <vector>

struct AgentInterface {
    QString name;     // "eth0"
    QString address;  // "10.1.2.3/24"
    bool operator==(const AgentInterface&) const = default;
};

struct AgentStatus {
    bool online = false;
    QString session;
    // Online only.
    QString site;
    QString agent;
    QString version;
    QDateTime started;
    std::vector<AgentInterface> interfaces;
    std::vector<int> protocols;
    // Offline only: "lost" (the will) or "stopped".
    QString reason;
};

inline const QString kReasonLost = QStringLiteral("lost");
inline const QString kReasonStopped = QStringLiteral("stopped");

// One device of a site. The row carries the device's protocol (row.protocol),
// when the agent last heard it (row.lastSeenMSecs) and the agent's interface
// it was heard through (row.interfaceAddress).
struct RemoteDevice {
    QString site;
    QString agent;
    QString key;  // deviceKey(), the last level of its topic
    DeviceRow row;
    QDateTime firstSeen;  // when the agent first heard it
    QString session;      // of the message that said this
    qint64 seq = 0;
    // Set by the reader (SiteDirectory): the agent is offline, or has not
    // said the device again since it came back.
    bool stale = false;

    // "SITE/AGENT/KEY": unique among all sites.
    QString id() const { return site + u'/' + agent + u'/' + key; }
};

struct RemoteEvent {
    DeviceEvent event = DeviceEvent::Added;
    QDateTime time;
    RemoteDevice device;  // site, agent, key, session and seq are the event's
};

QByteArray onlineStatusPayload(const AgentStatus& status);
QByteArray offlineStatusPayload(const QString& session, const QString& reason);
QByteArray devicePayload(const RemoteDevice& device);
QByteArray eventPayload(const RemoteEvent& event);
