/*
 * Lists the machine's IPv4 addresses by filtering first the interfaces by their flags, then each
 * entry by protocol and loopback range.
 */
#include "scan/LocalAddresses.h"

#include <QNetworkInterface>

QStringList LocalAddresses() {
    QStringList addresses;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack)) continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback()) addresses << ip.toString();
        }
    }
    return addresses;
}

// Lists the interfaces afresh on each call, so the result follows changes in the network; the
// first address depends on the system's order.
QString LocalIP() {
    const QStringList addresses = LocalAddresses();
    return addresses.isEmpty() ? QString() : addresses.first();
}
