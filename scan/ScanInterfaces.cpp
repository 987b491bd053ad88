#include "scan/ScanInterfaces.h"

#include "scan/LocalAddresses.h"

#include <QNetworkInterface>

#include <QSet>

#include <algorithm>
#include <chrono>

std::vector<InterfaceInfo> systemInterfaces() {
    std::vector<InterfaceInfo> result;
    const auto interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        InterfaceInfo info;
        info.index = iface.index();
        info.name = iface.name();
        info.up = iface.flags().testFlag(QNetworkInterface::IsUp);
        info.loopback = iface.flags().testFlag(QNetworkInterface::IsLoopBack);
        info.running = iface.flags().testFlag(QNetworkInterface::IsRunning);
        for (const QNetworkAddressEntry& entry : iface.addressEntries()) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol || ip.isLoopback()) continue;
            info.ipv4 << ip;
            const int prefix = entry.prefixLength();
            if (prefix >= 0 && prefix <= 32)
                info.subnets << qMakePair(QHostAddress(ip.toIPv4Address() & entry.netmask().toIPv4Address()), prefix);
        }
        result.push_back(std::move(info));
    }
    return result;
}

std::vector<InterfaceInfo> scanInterfaces(const std::vector<InterfaceInfo>& all) {
    std::vector<InterfaceInfo> result;
    for (const InterfaceInfo& iface : all)
        if (iface.up && !iface.loopback && !iface.ipv4.isEmpty() && iface.index > 0) result.push_back(iface);
    return result;
}

std::vector<InterfaceInfo> onePerBroadcastDomain(const std::vector<InterfaceInfo>& interfaces) {
    std::vector<InterfaceInfo> result;
    QSet<QPair<QHostAddress, int>> reached;
    for (const InterfaceInfo& iface : interfaces) {
        // all_of is true for an empty list, so without the isEmpty test an interface with unknown
        // subnets would count as reached and get no probe.
        const bool known = !iface.subnets.isEmpty() &&
                           std::all_of(iface.subnets.begin(), iface.subnets.end(),
                                       [&](const QPair<QHostAddress, int>& subnet) { return reached.contains(subnet); });
        if (known) continue;
        for (const auto& subnet : iface.subnets) reached.insert(subnet);
        result.push_back(iface);
    }
    return result;
}

std::optional<InterfaceInfo> interfaceHolding(const QHostAddress& address, const std::vector<InterfaceInfo>& all) {
    for (const InterfaceInfo& iface : all)
        if (iface.ipv4.contains(address)) return iface;
    return std::nullopt;
}

bool meansEveryInterface(const QString& bindAddress) {
    return bindAddress.isEmpty() || QHostAddress(bindAddress) == QHostAddress(QHostAddress::AnyIPv4);
}

namespace {
qint64 steadyMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

LocalAddressCache::LocalAddressCache(Source source, Clock clock, qint64 maxAgeMs)
    : source_(source ? std::move(source) : Source(LocalAddresses)),
      clock_(clock ? std::move(clock) : Clock(steadyMilliseconds)),
      maxAgeMs_(maxAgeMs) {}

const QStringList& LocalAddressCache::addresses() {
    const qint64 now = clock_();
    // With a maximum age of 1000, addresses asked for at 5000 are still served at 5999 and asked
    // for anew at 6000. Callers get a reference to the member, so a later call can change what
    // they hold.
    if (!askedAt_ || now - *askedAt_ >= maxAgeMs_) {
        addresses_ = source_();
        askedAt_ = now;
    }
    return addresses_;
}

QString LocalAddressCache::first() {
    const QStringList& all = addresses();
    return all.isEmpty() ? QString() : all.first();
}
