// Faults of a venue network while a receiver listens: a cable pulled and put
// back, an adapter unplugged and plugged in again (it comes back with a new
// interface index), an address given to an interface. The open receiver hears
// the devices again by itself; nobody presses "Discover..." again.

#include "LabTest.h"

#include "scan/DeviceTable.h"
#include "scan/ProtocolTable.h"
#include "scan/ScanEngine.h"
#include "tools/sim/SimReplies.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

namespace {

using namespace std::chrono_literals;

constexpr quint32 kDeviceA = 0x0A4D010A;  // 10.77.1.10, on the host's eth0
constexpr quint32 kDeviceB = 0x0A4D020A;  // 10.77.2.10, on the host's eth1

struct Listen {
    const char* name;
    int protocol;
    const char* group;
    quint16 port;
    QByteArray (*announcement)(const QByteArray& name, quint32 origin);
};

const Listen kListens[] = {
    {"SAP", Protocol::SAP, "239.255.255.255", 9875,
     [](const QByteArray& name, quint32 origin) {
         return sim::sapPacket(origin, 1, sim::sdpSession(name, origin, 1), false);
     }},
    {"NDI", Protocol::NDI, "224.0.0.251", 5353,
     [](const QByteArray& name, quint32) {
         return sim::mdnsPtrResponse(QByteArray("\x04_ndi\x04_tcp\x05local\x00", 17), "PC (" + name + ")");
     }},
};

// Sends one datagram from inside a device's namespace, from the protocol's port
// as a responder does.
void sendFromDevice(lab::Lab& lab, const std::string& device, const Listen& listen, const QByteArray& payload) {
    std::thread sender([&] {
        const int ns = ::open(("/run/netns/" + lab.ns(device)).c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(ns, 0);
        ASSERT_EQ(::setns(ns, CLONE_NEWNET), 0);
        ::close(ns);
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(listen.port);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::inet_pton(AF_INET, listen.group, &address.sin_addr);
        EXPECT_EQ(::sendto(fd, payload.constData(), payload.size(), 0, reinterpret_cast<sockaddr*>(&address),
                           sizeof address),
                  payload.size());
        ::close(fd);
    });
    sender.join();
}

class ListenFault : public testing::TestWithParam<Listen> {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        lab.emplace();
        lab->addHost({"10.77.1.1/24", "10.77.2.1/24"}, false);
        lab->addDevice("a", "10.77.1.10/24", 0);
        lab->addDevice("b", "10.77.2.10/24", 1);
    }
    void TearDown() override { engine.reset(); }

    // One scan of the protocol, from the host namespace; it then only listens.
    void listen() {
        lab->enterHost();
        engine = std::make_unique<ScanEngine>(table);
        engine->startScan(GetParam().protocol, {});
    }

    bool listed(const QByteArray& name) const {
        for (int row = 0; row < table.RowCount(); ++row)
            if (table.RowAt(row).hostName.contains(QString::fromUtf8(name)) ||
                table.RowAt(row).extraInfo.contains(QString::fromUtf8(name)))
                return true;
        return false;
    }

    // The device announces `name` every 200 ms until a row shows it; false when
    // none does within `timeout`. The table is emptied first: an mDNS row of
    // the same address and service would stand for the new one.
    bool heard(const std::string& device, quint32 origin, const QByteArray& name,
               std::chrono::milliseconds timeout = 10s) {
        table.Clear();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeout.count()) {
            sendFromDevice(*lab, device, GetParam(), GetParam().announcement(name, origin));
            QElapsedTimer turn;
            turn.start();
            while (turn.elapsed() < 200) {
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                if (listed(name)) return true;
                QThread::msleep(5);
            }
        }
        return false;
    }

    std::optional<lab::Lab> lab;
    DeviceTable table;
    std::unique_ptr<ScanEngine> engine;
};

TEST_P(ListenFault, ACablePulledAndPutBackIsHeardAgainWithoutANewScan) {
    listen();
    ASSERT_TRUE(heard("a", kDeviceA, "before"));

    lab->setCable("host", "eth0", false);
    EXPECT_FALSE(heard("a", kDeviceA, "unplugged", 1s));
    lab->setCable("host", "eth0", true);
    EXPECT_TRUE(heard("a", kDeviceA, "after"));
}

TEST_P(ListenFault, AnAdapterPluggedInAgainWithANewIndexIsJoinedWithinSeconds) {
    // Two memberships a socket: one for each interface, none to spare for the
    // memberships of vanished adapters.
    lab->exec("host", {"sysctl", "-qw", "net.ipv4.igmp_max_memberships=2"});
    listen();
    ASSERT_TRUE(heard("a", kDeviceA, "before"));

    for (const QByteArray plugged : {"plugged 1", "plugged 2", "plugged 3"}) {
        const unsigned before = ::if_nametoindex("eth0");
        lab->replug("host", "eth0");
        const unsigned after = ::if_nametoindex("eth0");
        ASSERT_NE(after, 0u);
        ASSERT_NE(after, before);
        EXPECT_TRUE(heard("a", kDeviceA, plugged)) << plugged.constData();
    }
    // The other interface listened throughout.
    EXPECT_TRUE(heard("b", kDeviceB, "beside"));
}

TEST_P(ListenFault, AnAddressGivenWhileListeningIsJoinedWithinSeconds) {
    lab->exec("host", {"ip", "addr", "flush", "dev", "eth1"});
    listen();
    ASSERT_TRUE(heard("a", kDeviceA, "first"));
    EXPECT_FALSE(heard("b", kDeviceB, "unaddressed", 1s));

    lab->exec("host", {"ip", "addr", "add", "10.77.2.1/24", "brd", "+", "dev", "eth1"});
    EXPECT_TRUE(heard("b", kDeviceB, "addressed"));
}

INSTANTIATE_TEST_SUITE_P(Listens, ListenFault, testing::ValuesIn(kListens),
                         [](const testing::TestParamInfo<Listen>& info) { return std::string(info.param.name); });

}  // namespace
