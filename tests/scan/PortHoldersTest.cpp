/*
 * Checks the lookup that tells which processes hold a UDP port, from its parts to the whole. The
 * first two tests work on fixed text and made-up holders: table text and a port give inodes, and a
 * list of holders gives a sentence. The last test goes through the running system: it holds a real
 * loopback socket, expects this process among the holders of its port, then releases it and
 * expects no holder.
 */
#include "scan/PortHolders.h"
#include "tests/support/PortRefusal.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace {

// /proc/net/udp and udp6 as the kernel writes them: a caption line, then one
// socket a line with the local address as HEXADDRESS:HEXPORT and the inode in
// the tenth column.
const QByteArray kProcNetUdp =
    "   sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
    "  117: 00000000:77FE 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 40011 2 0000000000000000 0\n"
    "  200: 0100007F:77FE 00000000:0000 07 00000000:00000000 00:00000000 00000000  1000        0 40012 2 0000000000000000 0\n"
    "  301: 0101A8C0:14E9 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 40013 2 0000000000000000 3\n"
    "  302: 00000000:9C5E 0100007F:77FE 01 00000000:00000000 00:00000000 00000000     0        0 40014 2 0000000000000000 0\n"
    "  303: 00000000:77FE 00000000:0000 07 00000000:00000000 00:00000000 00000000     0        0 0 2 0000000000000000 0\n";
// The address here has 32 hex digits instead of 8, so the port has to be found by the colon and
// not at a fixed offset. 0x14E9 is 5353.
const QByteArray kProcNetUdp6 =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode ref pointer drops\n"
    "   12: 00000000000000000000000000000000:14E9 00000000000000000000000000000000:0000 07 00000000:00000000 00:00000000 00000000   107        0 50021 2 0000000000000000 0\n";

TEST(SocketInodesAtPort, MatchesTheLocalPortOnly) {
    struct Case {
        const char* name;
        QByteArray text;
        quint16 port;
        std::vector<quint64> inodes;
    };
    // Inodes are compared in table order. The last garbage row has a matching port and a number in
    // the tenth column, but an address that is not hex, and must still give nothing.
    const std::vector<Case> cases{
        // 0x77FE = 30718: every address and loopback; the socket connected to
        // 30718 (remote side) and the one without an inode (a closing socket) do not count.
        {"IPv4, two sockets on one port", kProcNetUdp, 30718, {40011, 40012}},
        {"IPv4, one address", kProcNetUdp, 5353, {40013}},
        {"IPv6 table", kProcNetUdp6, 5353, {50021}},
        {"nobody", kProcNetUdp, 6454, {}},
        {"caption only", kProcNetUdp.left(kProcNetUdp.indexOf('\n') + 1), 30718, {}},
        {"empty", QByteArray(), 30718, {}},
        {"cut line", "  117: 00000000:77FE 00000000:0000 07 00000000:00000000\n", 30718, {}},
        {"garbage", "x y z\n\n::::\n  1: zz:77FE a b c d e f g 99\n", 30718, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(socketInodesAtPort(c.text, c.port), c.inodes) << c.name;
}

TEST(DescribePortHolders, NamesEachProgramWithItsPid) {
    EXPECT_EQ(describePortHolders({}), QString());
    EXPECT_EQ(describePortHolders({{812, QStringLiteral("avahi-daemon")}}), QStringLiteral("avahi-daemon (pid 812)"));
    // A holder without a program name is told by its pid alone.
    EXPECT_EQ(describePortHolders({{7, QString()}, {9, QStringLiteral("olad")}}), QStringLiteral("pid 7, olad (pid 9)"));
}

TEST(UdpPortHolders, FindsThisProcessBehindItsOwnSocket) {
    // Port 0 lets the system pick a free port, so the number is read back before use.
    HeldPort held(0, INADDR_LOOPBACK);
    ASSERT_TRUE(held.bound());
    const quint16 port = held.port();

    const std::vector<PortHolder> holders = udpPortHolders(port);
    QFile comm(QStringLiteral("/proc/self/comm"));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    // The kernel ends the name with a newline and cuts it to 15 characters, so it is read from
    // there and not taken from the executable's file name.
    const QString ownName = QString::fromUtf8(comm.readAll()).trimmed();
    const bool found = std::any_of(holders.begin(), holders.end(), [&](const PortHolder& holder) {
        return holder.pid == ::getpid() && holder.program == ownName;
    });
    EXPECT_TRUE(found) << describePortHolders(holders).toStdString() << " on port " << port;

    held.release();
    EXPECT_TRUE(udpPortHolders(port).empty()) << describePortHolders(udpPortHolders(port)).toStdString();
}

}  // namespace
