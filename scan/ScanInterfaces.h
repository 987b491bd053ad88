#pragma once
// Which interfaces a scan uses, and the machine's own addresses as the receive
// path sees them. Kept apart from the sockets so the choices can be tested
// without a network.

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <vector>

struct InterfaceInfo {
    int index = 0;  // the system's interface index, as IP_PKTINFO carries it
    QString name;
    bool up = false;
    bool loopback = false;
    QList<QHostAddress> ipv4;  // its IPv4 unicast addresses
    // The subnet of each of them: network address and prefix length.
    QList<QPair<QHostAddress, int>> subnets{};
    bool running = true;  // its link has a carrier (a cable, a joined network)
};

// Every interface of the machine, in the order the system lists them.
std::vector<InterfaceInfo> systemInterfaces();

// The interfaces a probe leaves through and a group is joined on: up, not
// loopback, holding an IPv4 address. On a host without a default route a
// broadcast or a multicast whose interface is left to the system has no route,
// so a scan names each of these in turn.
std::vector<InterfaceInfo> scanInterfaces(const std::vector<InterfaceInfo>& all);

// Of `interfaces`, one per broadcast domain: an interface is left out when
// every subnet it holds was reached through an interface before it, so two
// interfaces (or two addresses) on one LAN get one probe, not two. An
// interface whose subnets are not known counts as a domain of its own.
std::vector<InterfaceInfo> onePerBroadcastDomain(const std::vector<InterfaceInfo>& interfaces);

// The interface that holds `address`, among `all`.
std::optional<InterfaceInfo> interfaceHolding(const QHostAddress& address, const std::vector<InterfaceInfo>& all);

// True when `bindAddress` names no particular interface (empty or 0.0.0.0).
bool meansEveryInterface(const QString& bindAddress);

// The machine's addresses, asked of the system at most once per `maxAgeMs`:
// a burst of thousands of replies must not enumerate the interfaces for each.
class LocalAddressCache {
public:
    using Source = std::function<QStringList()>;
    using Clock = std::function<qint64()>;  // milliseconds, monotonic

    explicit LocalAddressCache(Source source = {}, Clock clock = {}, qint64 maxAgeMs = 1000);

    const QStringList& addresses();
    // The first of them (the self-filter's local address), or an empty text.
    QString first();

private:
    Source source_;
    Clock clock_;
    qint64 maxAgeMs_;
    std::optional<qint64> askedAt_;
    QStringList addresses_;
};
