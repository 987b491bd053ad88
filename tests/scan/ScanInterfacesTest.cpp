/*
 * Checks how network interfaces are picked from a list and how a cache of local addresses limits
 * its queries, all without reading the real machine. The selection and lookup cases share one
 * fixed list of five interfaces, while the broadcast domain cases build their own lists with
 * subnets. The cache case replaces both the system query and the clock with lambdas over local
 * variables, so time passes only when the test moves it.
 */
#include "scan/ScanInterfaces.h"

#include <gtest/gtest.h>

namespace {

InterfaceInfo iface(int index, const char* name, bool up, bool loopback, QList<QHostAddress> ipv4) {
    return InterfaceInfo{index, QString::fromLatin1(name), up, loopback, std::move(ipv4)};
}

const QHostAddress kA(QStringLiteral("10.1.0.1"));
const QHostAddress kB(QStringLiteral("10.2.0.1"));
const QHostAddress kB2(QStringLiteral("10.2.0.9"));

std::vector<InterfaceInfo> machine() {
    return {
        iface(1, "lo", true, true, {QHostAddress(QStringLiteral("127.0.0.1"))}),
        iface(2, "eth0", true, false, {kA}),
        iface(3, "eth1", false, false, {QHostAddress(QStringLiteral("10.3.0.1"))}),  // down
        iface(4, "eth2", true, false, {}),                                           // no IPv4
        iface(5, "eth3", true, false, {kB, kB2}),
    };
}

TEST(ScanInterfacesTest, EveryUpNonLoopbackInterfaceWithAnIPv4AddressInSystemOrder) {
    std::vector<int> indexes;
    for (const InterfaceInfo& i : scanInterfaces(machine())) indexes.push_back(i.index);
    EXPECT_EQ(indexes, (std::vector<int>{2, 5}));
    EXPECT_TRUE(scanInterfaces({}).empty());
    // Passes only the loopback and the interface that is down, so a list with entries can still
    // yield nothing.
    EXPECT_TRUE(scanInterfaces({machine()[0], machine()[2]}).empty());
}

TEST(ScanInterfacesTest, InterfaceHoldingAnAddress) {
    const struct {
        QHostAddress address;
        std::optional<int> index;
    } cases[] = {
        {kA, 2},
        {kB2, 5},  // a second address of the interface
        {QHostAddress(QStringLiteral("10.3.0.1")), 3},  // held, though the interface is down
        {QHostAddress(QStringLiteral("10.9.9.9")), std::nullopt},
        {QHostAddress(), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto found = interfaceHolding(c.address, machine());
        // Compares indexes as optionals, so a missing interface and a wrong one both fail here.
        // For the null address the failure text is empty.
        EXPECT_EQ(found ? std::optional<int>(found->index) : std::nullopt, c.index) << c.address.toString().toStdString();
    }
}

TEST(ScanInterfacesTest, EmptyAndAnyAddressMeanEveryInterface) {
    EXPECT_TRUE(meansEveryInterface(QString()));
    EXPECT_TRUE(meansEveryInterface(QStringLiteral("0.0.0.0")));
    EXPECT_FALSE(meansEveryInterface(QStringLiteral("10.1.0.1")));
}

TEST(LocalAddressCacheTest, AsksTheSystemAtMostOncePerPeriod) {
    int asked = 0;
    qint64 now = 5000;
    QStringList system{QStringLiteral("10.1.0.1"), QStringLiteral("10.2.0.1")};
    // Both lambdas capture by reference, so later changes to system and now reach the cache. The
    // period of 1000 is in the unit of the clock.
    LocalAddressCache cache([&] { ++asked; return system; }, [&] { return now; }, 1000);

    EXPECT_EQ(cache.first(), QStringLiteral("10.1.0.1"));
    EXPECT_EQ(asked, 1);
    system = {QStringLiteral("10.7.0.1")};
    // At 5999 the answer fetched at 5000 is 999 old, so the two old addresses must still be served
    // although the system now has one.
    now += 999;
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(cache.addresses().size(), 2);
    EXPECT_EQ(asked, 1);
    // At 6000 the age is exactly the period, which already counts as expired and causes the second
    // query.
    now += 1;
    EXPECT_EQ(cache.first(), QStringLiteral("10.7.0.1"));
    EXPECT_EQ(asked, 2);
    // An empty answer replaces the cached one too: first() then gives an empty string, not the
    // last known address.
    system.clear();
    now += 1000;
    EXPECT_EQ(cache.first(), QString());
}

TEST(ScanInterfacesTest, OneInterfacePerBroadcastDomain) {
    // Uses the network addresses as the interface's own addresses as well. They are copied before
    // subnets is moved from.
    auto lan = [](int index, QList<QPair<QHostAddress, int>> subnets) {
        InterfaceInfo info{index, QStringLiteral("eth%1").arg(index), true, false, {}};
        for (const auto& subnet : subnets) info.ipv4 << subnet.first;
        info.subnets = std::move(subnets);
        return info;
    };
    const QHostAddress net1(QStringLiteral("10.1.0.0")), net2(QStringLiteral("10.2.0.0"));
    const struct {
        const char* name;
        std::vector<InterfaceInfo> interfaces;
        std::vector<int> chosen;
    } cases[] = {
        {"two LANs", {lan(2, {{net1, 24}}), lan(3, {{net2, 24}})}, {2, 3}},
        {"two interfaces on one LAN", {lan(2, {{net1, 24}}), lan(3, {{net1, 24}})}, {2}},
        {"same network, another prefix", {lan(2, {{net1, 24}}), lan(3, {{net1, 16}})}, {2, 3}},
        {"a second LAN beside the first", {lan(2, {{net1, 24}}), lan(3, {{net1, 24}, {net2, 24}})}, {2, 3}},
        {"both LANs reached already", {lan(2, {{net1, 24}}), lan(3, {{net2, 24}}), lan(4, {{net2, 24}, {net1, 24}})}, {2, 3}},
        {"subnets not known", {lan(2, {}), lan(3, {})}, {2, 3}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        std::vector<int> chosen;
        for (const InterfaceInfo& i : onePerBroadcastDomain(c.interfaces)) chosen.push_back(i.index);
        EXPECT_EQ(chosen, c.chosen) << c.name;
    }
}

}  // namespace
