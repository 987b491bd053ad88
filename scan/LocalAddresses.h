#pragma once
// The machine's IPv4 addresses, as the interface selector and the self-filter see them.

#include <QList>
#include <QString>
#include <QStringList>

// An IPv4 address of the machine and the name of the interface that holds it.
struct InterfaceAddress {
    QString address;        // dotted, "10.66.1.1"
    QString interfaceName;  // "eth0"; empty when not known
    friend bool operator==(const InterfaceAddress&, const InterfaceAddress&) = default;
};

// Every IPv4 unicast address of the interfaces that are up, have a carrier
// (their link is not down) and are not loopback, with its interface's name,
// in the order the system lists the interfaces: those a user can scan from.
QList<InterfaceAddress> LocalInterfaceAddresses();

// Every IPv4 unicast address of the interfaces that are up and not loopback,
// carrier or not, in the order the system lists the interfaces.
QStringList LocalAddresses();

// The first of them, or an empty text when there is none.
QString LocalIP();
