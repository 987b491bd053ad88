#pragma once
// One received UDP payload with its sender. The payload bytes are shared with
// the receiver (QByteArray is implicitly shared), never copied on hand-over.

#include "scan/ByteArray.h"

#include <QByteArray>
#include <QString>

// The receivers deliver nothing larger than this.
inline constexpr qsizetype kMaxDatagramSize = 8192;

struct Datagram {
    QByteArray bytes;
    QString PeerIP;
    quint16 PeerPort = 0;
    // The scan during which the receive loop took it in.
    quint64 scan = 0;

    ByteView payload() const { return ByteView(bytes); }
};
