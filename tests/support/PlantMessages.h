/*
 * Builds the messages in memory from a list of agent descriptions. Each agent contributes its
 * status first and then its devices, and its position in the list gives the session and the second
 * octet of its addresses. One clock reading serves every timestamp.
 */
#pragma once
// The retained messages of a plant of agents as agents publish them (an online
// status each and its devices), for tests and benchmarks that need a broker
// holding thousands of devices without scanning for them.

#include "Broker.h"

#include "sites/SitePayloads.h"
#include "sites/SiteTopics.h"

#include <QDateTime>
#include <QString>

#include <vector>

namespace broker {

// With `devices` at 0 the agent yields its status message alone.
struct PlantAgent {
    QString site;
    QString agent;
    int devices = 0;
};

inline std::vector<Message> plantMessages(const QString& prefix, const std::vector<PlantAgent>& agents) {
    std::vector<Message> messages;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    int agentNumber = 0;
    for (const PlantAgent& a : agents) {
        // The status and all devices of an agent carry this same session.
        const QString session = QStringLiteral("session-%1").arg(agentNumber);
        AgentStatus status;
        status.online = true;
        status.session = session;
        status.site = a.site;
        status.agent = a.agent;
        status.version = QStringLiteral("0.1.0");
        status.started = now;
        status.interfaces = {{QStringLiteral("eth0"), QStringLiteral("10.%1.0.1/16").arg(agentNumber)}};
        status.protocols = {0, 1, 2, 3, 4, 5, 6, 7};
        messages.push_back({SiteTopic{SiteTopic::Kind::Status, a.site, a.agent, {}}.text(prefix).toStdString(),
                            onlineStatusPayload(status).toStdString(), true});
        for (int d = 0; d < a.devices; ++d) {
            RemoteDevice device;
            device.site = a.site;
            device.agent = a.agent;
            device.session = session;
            device.seq = d + 2;
            device.firstSeen = now;
            // Cycles through the eight protocols the status lists.
            device.row.protocol = d % 8;
            // The last octet runs from 2 to 251, so no device takes its agent's .1 address: device
            // 250 of agent 3 is 10.3.1.2. Octets stay in range for up to 256 agents of 64000
            // devices.
            device.row.ip = QStringLiteral("10.%1.%2.%3").arg(agentNumber).arg(d / 250).arg(d % 250 + 2);
            device.row.hostName = QStringLiteral("Device %1 of %2").arg(d).arg(a.agent);
            // Device 300 of agent 3 gets 02-4c-03-01-2c-00.
            device.row.macAddress = QStringLiteral("02-4c-%1-%2-%3-00")
                                        .arg(agentNumber % 256, 2, 16, QChar('0'))
                                        .arg(d / 256 % 256, 2, 16, QChar('0'))
                                        .arg(d % 256, 2, 16, QChar('0'));
            device.row.extraInfo = QStringLiteral("Firm:01.02 model %1").arg(d % 17);
            device.row.interfaceAddress = QStringLiteral("10.%1.0.1").arg(agentNumber);
            device.row.lastSeenMSecs = now.toMSecsSinceEpoch();
            // Computed once the row is filled, since it derives from the row, and before the topic
            // that carries it.
            device.key = deviceKey(device.row.protocol, device.row);
            messages.push_back({SiteTopic{SiteTopic::Kind::Device, a.site, a.agent, device.key}.text(prefix).toStdString(),
                                devicePayload(device).toStdString(), true});
        }
        ++agentNumber;
    }
    return messages;
}

}  // namespace broker
