#pragma once
// What a scanner tells about its latest scan, for the window's status line:
// where it listens, what it has taken in and dropped, and what the system
// refused.

#include <QString>
#include <QStringList>

struct ScanStatus {
    bool endpointOpen = false;
    quint16 endpointPort = 0;
    QString bindAddress{};       // the one address the endpoint takes in at; empty: every address
    bool multicastOpen = false;
    QString group{};
    quint16 multicastPort = 0;
    QStringList interfaces{};    // names of the interfaces the open receiver listens or joined on
    QStringList refusedJoins{};  // "eth1: No buffer space available", one per interface refused
    int interfacesUp = -1;       // IPv4 interfaces up, loopback aside; -1: not told
    qint64 datagrams = 0;        // decoded since the scanner was made
    qint64 kernelDrops = 0;      // dropped by the system on the open sockets, where it tells
    qint64 engineDrops = 0;      // taken in but lost before or in a decoder (a full queue, a decoder's fault), since the scanner was made
    qint64 malformed = 0;        // of a protocol's format but not whole: changed nothing, since the scanner was made
    int protocolsListening = -1;  // a scan of every protocol: how many of them listen; -1 for a scan of one
};
