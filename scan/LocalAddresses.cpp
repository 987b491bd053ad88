#include "scan/LocalAddresses.h"

#include <QNetworkInterface>

QList<InterfaceAddress> LocalInterfaceAddresses() {
    QList<InterfaceAddress> addresses;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        const auto flags = iface.flags();
        if (!flags.testFlag(QNetworkInterface::IsUp) || flags.testFlag(QNetworkInterface::IsLoopBack)) continue;
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() == QAbstractSocket::IPv4Protocol && !ip.isLoopback())
                addresses.push_back({ip.toString(), iface.humanReadableName()});
        }
    }
    return addresses;
}

QStringList LocalAddresses() {
    QStringList addresses;
    for (const InterfaceAddress& entry : LocalInterfaceAddresses()) addresses << entry.address;
    return addresses;
}

QString LocalIP() {
    const QStringList addresses = LocalAddresses();
    return addresses.isEmpty() ? QString() : addresses.first();
}
