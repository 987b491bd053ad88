#include "scan/LocalAddresses.h"

#include <QNetworkInterface>

namespace {

// The addresses of the interfaces up (and, when `withCarrier`, running), not loopback.
QList<InterfaceAddress> addressesOfInterfacesUp(bool withCarrier) {
    QList<InterfaceAddress> addresses;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack)) continue;
        if (withCarrier && !flags.testFlag(QNetworkInterface::IsRunning)) continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                addresses.push_back({ip.toString(), iface.humanReadableName()});
        }
    }
    return addresses;
}

}  // namespace

QList<InterfaceAddress> LocalInterfaceAddresses() { return addressesOfInterfacesUp(true); }

QStringList LocalAddresses() {
    QStringList addresses;
    for (const InterfaceAddress& entry : addressesOfInterfacesUp(false)) addresses << entry.address;
    return addresses;
}

// Lists the interfaces afresh on each call, so the result follows changes in the network; the
// first address depends on the system's order.
QString LocalIP() {
    const QStringList addresses = LocalAddresses();
    return addresses.isEmpty() ? QString() : addresses.first();
}
