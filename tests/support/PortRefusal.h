#pragma once
// What a scan says when this test process holds the UDP port it needs without
// sharing it: the refusal, then this process named as the holder.

#include "scan/UdpReceiver.h"

#include <QFile>
#include <QString>

#include <unistd.h>

inline QString refusedWhileThisProcessHolds(quint16 port) {
    QFile comm(QStringLiteral("/proc/self/comm"));
    const QString name = comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
    return QStringLiteral("%1 UDP port %2 is held by %3 (pid %4).")
        .arg(QString::fromLatin1(kBindRefused))
        .arg(port)
        .arg(name)
        .arg(::getpid());
}
