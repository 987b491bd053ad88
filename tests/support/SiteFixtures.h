#pragma once
// Messages of sites shared by the tests and the fuzz harness.

#include "sites/SitePayloads.h"

namespace fixtures {

// An agent's online status, started 2027-01-01 08:00 UTC, version 0.1.0.
inline AgentStatus onlineStatus(const QString& session, const QString& site, const QString& agent) {
    AgentStatus status;
    status.online = true;
    status.session = session;
    status.site = site;
    status.agent = agent;
    status.version = QStringLiteral("0.1.0");
    status.started = QDateTime::fromMSecsSinceEpoch(1798790400000, Qt::UTC);
    return status;
}

}  // namespace fixtures
