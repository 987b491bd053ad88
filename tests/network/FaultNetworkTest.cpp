// Faults of a venue network while a receiver listens: a cable pulled and put
// back, an adapter unplugged and plugged in again (it comes back with a new
// interface index), an address given to an interface. The open receiver hears
// the devices again by itself; nobody presses "Discover..." again. A burst
// beyond the receive buffer: its drops are counted where the user sees them.
// A port held by another program: the error says which.

#include "LabTest.h"

#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "scan/ScanEngine.h"
#include "protocols/Encoders.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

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
void PrintTo(const Listen& listen, std::ostream* os) { *os << listen.name; }

const Listen kListens[] = {
    {"SAP", Protocol::SAP, "239.255.255.255", 9875,
     [](const QByteArray& name, quint32 origin) {
         return encodeSAPPacket(origin, 1, encodeSdpSession(name, origin, 1), false);
     }},
    {"NDI", Protocol::NDI, "224.0.0.251", 5353,
     [](const QByteArray& name, quint32) {
         return encodemDNSPtrResponse(QByteArray("\x04_ndi\x04_tcp\x05local\x00", 17), "PC (" + name + ")");
     }},
};

// Sends one datagram from inside a device's namespace, from the protocol's port
// as a responder does.
void sendFromDevice(lab::Lab& lab, const std::string& device, const Listen& listen, const QByteArray& payload) {
    lab.udpSend(device, {.to = std::string(listen.group) + ":" + std::to_string(listen.port),
                         .fromPort = listen.port,
                         .payloads = {{payload.begin(), payload.end()}}});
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
        engine->startScan(ScanChoice::one(GetParam().protocol), {});
    }

    bool listed(const QByteArray& name) const {
        for (int row = 0; row < table.count(); ++row)
            if (table.rowAt(row).hostName.contains(QString::fromUtf8(name)) ||
                table.rowAt(row).extraInfo.contains(QString::fromUtf8(name)))
                return true;
        return false;
    }

    // The device announces `name` every 200 ms until a row shows it; false when
    // none does within `timeout`. The table is emptied first: an mDNS row of
    // the same address and service would stand for the new one.
    bool heard(const std::string& device, quint32 origin, const QByteArray& name,
               std::chrono::milliseconds timeout = 10s) {
        table.clear();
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

// The parent process id of `pid`, from /proc; 0 when it is gone.
pid_t parentOf(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    // "pid (comm) state ppid ...": the name may hold spaces and parentheses.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 1 ? fields[1].toInt() : 0;
}

// A process called `name` among the descendants of `ancestor`; 0 when none is.
pid_t descendantNamed(pid_t ancestor, const QByteArray& name) {
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        const pid_t pid = entry.toInt();
        if (pid <= 0) continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (!comm.open(QIODevice::ReadOnly) || comm.readAll().trimmed() != name) continue;
        for (pid_t up = parentOf(pid); up > 1; up = parentOf(up))
            if (up == ancestor) return pid;
    }
    return 0;
}

// The last "N datagrams, R rows[, K dropped by the system]" the scanner showed.
struct Progress {
    qint64 datagrams = -1, rows = -1, dropped = 0;
};
Progress lastProgress(const QString& terminal) {
    static const QRegularExpression line(
        QStringLiteral("(\\d+) datagrams?, (\\d+) rows?(?:, (\\d+) dropped by the system)?"));
    Progress progress;
    for (const QRegularExpressionMatch& match : line.globalMatch(terminal))
        progress = {match.captured(1).toLongLong(), match.captured(2).toLongLong(), match.captured(3).toLongLong()};
    return progress;
}

// Sends `count` copies of `payload` as fast as the device's socket takes them.
void burstFromDevice(lab::Lab& lab, const std::string& device, const Listen& listen, const QByteArray& payload,
                     int count) {
    lab.inNamespace(device, [&] {
        const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(listen.port);
        ::inet_pton(AF_INET, listen.group, &to.sin_addr);
        iovec iov{const_cast<char*>(payload.constData()), std::size_t(payload.size())};
        std::vector<mmsghdr> messages(256);
        for (mmsghdr& m : messages) m.msg_hdr = msghdr{&to, sizeof to, &iov, 1, nullptr, 0, 0};
        for (int sent = 0; sent < count;) {
            const int n = ::sendmmsg(fd, messages.data(), unsigned(std::min<int>(256, count - sent)), 0);
            ASSERT_GT(n, 0) << std::strerror(errno);
            sent += n;
        }
        ::close(fd);
    });
}

// One host interface and one device on its segment.
class HostAndDevice : public testing::Test {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        lab.emplace();
        lab->addHost({"10.77.1.1/24"}, false);
        lab->addDevice("a", "10.77.1.10/24", 0);
    }
    std::optional<lab::Lab> lab;
    DeviceTable table;
};

// The scanner is stopped (SIGSTOP) while a burst several times larger than its
// receive buffer arrives, so the system must drop most of it: the drops reach
// the status line at once when it goes on, and after the end of the listen.
TEST_F(HostAndDevice, DropsOfAnOverflowingBufferReachTheStatusLineAndTheScannerGoesOn) {
    constexpr int kBurst = 40000;  // 8 MiB hold about 6,500 of them; 425,984 bytes about 330
    const Listen& sap = kListens[0];
    QProcess scanner;
    scanner.setProcessChannelMode(QProcess::MergedChannels);
    // script(1) gives the scanner a terminal, where it shows its status line.
    scanner.start(QStringLiteral("ip"), {"netns", "exec", QString::fromStdString(lab->ns("host")), "script", "-qefc",
                                         QStringLiteral("%1 -p 5 -s 120").arg(LUMIVESTA_PATH), "/dev/null"});
    QString terminal;
    // Reads the terminal until `done` holds of it, or `timeout` passes.
    const auto until = [&](auto done, std::chrono::milliseconds timeout) {
        QElapsedTimer timer;
        timer.start();
        while (!done() && timer.elapsed() < timeout.count()) {
            scanner.waitForReadyRead(100);
            terminal += QString::fromUtf8(scanner.readAll());
        }
        return done();
    };
    ASSERT_TRUE(until([&] { return terminal.contains(QStringLiteral("listening on UDP port 9875")); }, 30s))
        << terminal.toStdString();
    pid_t pid = 0;
    for (int attempt = 0; attempt < 100 && pid == 0; ++attempt, QThread::msleep(50))
        pid = descendantNamed(pid_t(scanner.processId()), "lumivesta");
    ASSERT_GT(pid, 0);

    ASSERT_EQ(::kill(pid, SIGSTOP), 0);
    burstFromDevice(*lab, "a", sap, sap.announcement("Stage Left", kDeviceA), kBurst);
    // script(1) stops itself when its child stops: it goes on too.
    for (pid_t stopped = pid; stopped > 1; stopped = parentOf(stopped)) {
        ASSERT_EQ(::kill(stopped, SIGCONT), 0);
        if (stopped == pid_t(scanner.processId())) break;
    }

    // Every datagram of the burst is handled or counted as dropped, and the
    // status line says so while the scanner goes on listening. The time is
    // generous: a sanitizer build on a busy machine decodes slowly.
    const auto accounted = [&] {
        const Progress now = lastProgress(terminal);
        return now.dropped > 0 && now.datagrams + now.dropped == kBurst;
    };
    EXPECT_TRUE(until(accounted, 60s)) << terminal.right(300).toStdString();
    ::kill(pid, SIGTERM);
    ASSERT_TRUE(scanner.waitForFinished(30000));
    terminal += QString::fromUtf8(scanner.readAll());
    // The last status line, written after the receiver closed, keeps the drops.
    const Progress last = lastProgress(terminal);
    EXPECT_EQ(last.rows, 1);
    EXPECT_GT(last.dropped, 0);
    EXPECT_EQ(last.datagrams + last.dropped, kBurst) << last.datagrams << " handled, " << last.dropped << " dropped";
    EXPECT_TRUE(terminal.contains(QStringLiteral("10.77.1.10  Stage Left"))) << "the list after the status line";
}

// A program that holds a port without sharing it (here a plain Python socket,
// as many tools make one): the refused scan names the port, the program and
// its process id, and a scan of another protocol goes on unaffected.
TEST_F(HostAndDevice, APortHeldWithoutSharingIsNamedWithItsHolderAndOtherScansWork) {
    lab::Process& holder = lab->start("host", {"python3", "-c",
                                               "import socket, time\n"
                                               "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
                                               "s.bind(('0.0.0.0', 6454))\n"
                                               "print('READY', flush=True)\n"
                                               "time.sleep(120)\n"});
    ASSERT_NO_THROW(holder.expectLine("READY", 30s));
    lab->enterHost();
    ScanEngine engine(table);
    try {
        engine.startScan(ScanChoice::one(Protocol::ArtNet), {});
        ADD_FAILURE() << "the scan bound a port another program holds";
    } catch (const ScanError& error) {
        EXPECT_EQ(error.message(), QStringLiteral("Could not bind socket. Address and port are already in use. "
                                                  "UDP port 6454 is held by python3 (pid %1).")
                                       .arg(holder.pid()));
    }

    engine.startScan(ScanChoice::one(Protocol::SAP), {});
    const Listen& sap = kListens[0];
    QElapsedTimer timer;
    timer.start();
    while (table.count() == 0 && timer.elapsed() < 10000) {
        sendFromDevice(*lab, "a", sap, sap.announcement("Beside", kDeviceA));
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
    }
    ASSERT_EQ(table.count(), 1);
    EXPECT_EQ(table.rowAt(0).hostName, QStringLiteral("Beside"));
}

}  // namespace
