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
    LocalAddressCache cache([&] { ++asked; return system; }, [&] { return now; }, 1000);

    EXPECT_EQ(cache.first(), QStringLiteral("10.1.0.1"));
    EXPECT_EQ(asked, 1);
    system = {QStringLiteral("10.7.0.1")};
    now += 999;
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(cache.addresses().size(), 2);
    EXPECT_EQ(asked, 1);
    now += 1;
    EXPECT_EQ(cache.first(), QStringLiteral("10.7.0.1"));
    EXPECT_EQ(asked, 2);
    system.clear();
    now += 1000;
    EXPECT_EQ(cache.first(), QString());
}

TEST(OwnProbeTest, OnlyTheSameBytesFromTheSendingPortOfAnOwnAddress) {
    const SentProbe probe{QByteArrayLiteral("Lumivesta\n"), 30303};
    const QStringList own{QStringLiteral("10.1.0.1"), QStringLiteral("10.2.0.1")};
    const struct {
        const char* what;
        QByteArray payload;
        const char* peer;
        quint16 port;
        bool own;
    } cases[] = {
        {"from the first address", probe.bytes, "10.1.0.1", 30303, true},
        {"from a second address", probe.bytes, "10.2.0.1", 30303, true},
        {"from another host", probe.bytes, "10.1.0.7", 30303, false},
        {"a local simulator's port", probe.bytes, "10.1.0.1", 40000, false},
        {"a reply from the sending port", QByteArrayLiteral("dev\n00-11\nv1\n"), "10.1.0.1", 30303, false},
        {"an empty datagram", QByteArray(), "10.1.0.1", 30303, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isOwnProbe(c.payload, QString::fromLatin1(c.peer), c.port, probe, own), c.own) << c.what;
    EXPECT_FALSE(isOwnProbe(QByteArray(), QStringLiteral("10.1.0.1"), 0, SentProbe{}, own)) << "nothing sent";
}

}  // namespace
