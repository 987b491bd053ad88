#pragma once
// The machine's IPv4 addresses, as the interface selector and the self-filter see them.

#include <QString>
#include <QStringList>

// Every IPv4 unicast address of the interfaces that are up and not loopback, in
// the order the system lists the interfaces.
QStringList LocalAddresses();

// The first of them, or an empty text when there is none.
QString LocalIP();
