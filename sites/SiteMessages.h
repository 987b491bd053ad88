#pragma once
// A message from the broker, read as hostile input: its topic and payload are
// checked in full before anything of them is used. A message that fails is
// ignored and counted by its reason; it never makes a row.

#include "sites/SitePayloads.h"
#include "sites/SiteTopics.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <variant>

// The largest payload read; a larger one is ignored unread.
inline constexpr qsizetype kMaxPayloadBytes = 64 * 1024;

enum class IgnoredReason {
    Oversized,     // a payload over kMaxPayloadBytes
    NotJson,       // not one valid JSON object
    WrongContent,  // a member missing, of the wrong type or out of range
    UnknownTopic,  // a topic that is none of the three forms
    WrongOwner,    // a site or agent in the payload that is not the topic's
};
inline constexpr int kIgnoredReasonCount = 5;
using IgnoredCounts = std::array<qint64, kIgnoredReasonCount>;

// "oversized", "not JSON", "wrong content", "unknown topic", "wrong owner".
QString ignoredReasonText(IgnoredReason reason);

struct SiteMessage {
    enum class Kind {
        Status,         // `status` holds it
        StatusCleared,  // an empty retained status: the agent was taken off the broker
        Device,         // `device` holds it
        DeviceDeleted,  // an empty payload on a device topic
        Event,          // `event` holds it
    };
    Kind kind = Kind::Status;
    SiteTopic topic;
    AgentStatus status;
    RemoteDevice device;
    RemoteEvent event;
};

// The message on `topic` under `prefix`, or why it is ignored. A device or
// event names the topic's site and agent; an event's key is its device's
// deviceKey(). Texts are taken as they are (the shower escapes them).
std::variant<SiteMessage, IgnoredReason> readSiteMessage(const QString& prefix, const QString& topic,
                                                         const QByteArray& payload);
