#pragma once
// The topics of sites under a broker's prefix:
//   PREFIX/SITE/AGENT/status        the agent's state (retained; also its will)
//   PREFIX/SITE/AGENT/device/KEY    one device (retained; empty deletes it)
//   PREFIX/SITE/AGENT/events        the agent's event stream
// SITE, AGENT and KEY are made of [A-Za-z0-9_-] only, so a wildcard (+, #) or
// a level separator (/) never reaches a topic from a name or a device text.

#include "protocols/Protocol.h"

#include <QString>
#include <QStringList>

#include <optional>

// The longest SITE or AGENT, and the longest KEY.
inline constexpr qsizetype kMaxNameLength = 64;
inline constexpr qsizetype kMaxDeviceKeyLength = 128;

// A name a person chose (--site, --agent, a host name) as it goes into a
// topic: every character outside [A-Za-z0-9_-] becomes '_', cut at
// kMaxNameLength. Empty for an empty name.
QString reducedName(const QString& name);

// The device's key: stable across restarts of the agent for the same device.
// The protocol index, then the row's identity: its MAC address where it has
// one, else its IP and host name; readable where the identity is, with a
// short hash of the exact identity so that two identities that reduce alike
// keep apart ("6-mac-0204a31b2c3d-5f2e91c0").
QString deviceKey(int protocolIndex, const DeviceRow& row);

struct SiteTopic {
    enum class Kind { Status, Device, Events };
    Kind kind = Kind::Status;
    QString site;
    QString agent;
    QString deviceKey;  // Device only

    QString text(const QString& prefix) const;
    bool operator==(const SiteTopic&) const = default;
};

// The topic, or nothing unless it is exactly one of the three forms under
// `prefix` with names made of [A-Za-z0-9_-] within their lengths.
std::optional<SiteTopic> parseSiteTopic(const QString& prefix, const QString& topic);

// What a reader subscribes to: every site's and agent's status, devices and
// events.
QStringList readerTopicFilters(const QString& prefix);
