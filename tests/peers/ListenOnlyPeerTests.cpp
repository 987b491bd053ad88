// The listen-only protocols against their peers: linuxptp's ptp4l for PTP
// Clocks (a master in a device namespace, two masters fighting over one
// domain, a ptp4l on the scanning host that keeps working while the scan
// shares its port) and the simulator for sACN Sources (Debian's olad 0.10.9
// sends only the 2014 draft's discovery, with draft_discovery = true: root and
// framing vector 4, 119 bytes; SACNDiscoveryTest keeps one it sent). And the command-line scanner as a user who may not
// bind port 320: PTP fails alone, saying why and how to allow it.

#include "PeerTest.h"

#include "protocols/Catalogue.h"
#include "tests/support/PortRefusal.h"

#include <unistd.h>

#include <QProcess>

#include <string>

namespace {

using namespace peers;

std::string macOf(lab::Lab& lab, const std::string& ns) {
    std::string mac = lab.exec(ns, {"cat", "/sys/class/net/eth0/address"});
    while (!mac.empty() && (mac.back() == '\n' || mac.back() == ' ')) mac.pop_back();
    for (char& c : mac)
        if (c == ':') c = '-';
    return mac;
}

// "62-b0-3a-ff-fe-6d-00-ba": the clock identity ptp4l makes of a MAC address.
QString identityOf(const std::string& mac) {
    return QString::fromStdString(mac.substr(0, 8) + "-ff-fe" + mac.substr(8));
}

// The row of `ip` under PTP whose Host name is `role` and whose Extra Info
// names `grandmaster` in domain `domain`.
std::function<bool(const DeviceTable&)> clockRow(const QString& ip, const char* role, const QString& grandmaster,
                                                 int domain = 0) {
    return hasRow(ip, QString::fromLatin1(role), QStringLiteral("domain %1, grandmaster %2, ").arg(domain).arg(grandmaster),
                  true);
}

TEST_F(PeerTest, Ptp4lMasterIsListedAsGrandmasterWithItsMac) {
    lab->addDevice("clock", "10.77.1.60/24");
    TempDir dir;
    lab::Process& ptp4l = startPtp4l(*lab, "clock", dir);
    const std::string mac = macOf(*lab, "clock");

    scanner().startScan(ScanChoice::one(Protocol::PTP));
    ASSERT_TRUE(scanner().waitFor(clockRow("10.77.1.60", "Grandmaster", identityOf(mac)), 15s))
        << scanner().rowsText() << (ptp4l.running() ? "" : "ptp4l has ended\n");
    const DeviceRow* row = findRow(scanner().table(), "10.77.1.60", "Grandmaster");
    EXPECT_EQ(row->macAddress.toStdString(), mac);
    EXPECT_EQ(row->announceIntervalMSecs, 1000) << "logAnnounceInterval 0";
    EXPECT_TRUE(row->extraInfo.endsWith(", time source 0xa0")) << row->extraInfo.toStdString();
}

// Two masters that both insist (masterOnly) on domain 0: two rows, and the
// table's note for the status line counts two grandmasters there.
TEST_F(PeerTest, TwoPtp4lMastersInOneDomainAreTwoGrandmasters) {
    lab->addDevice("clockA", "10.77.1.61/24");
    lab->addDevice("clockB", "10.77.1.62/24");
    TempDir dirA, dirB;
    startPtp4l(*lab, "clockA", dirA, "masterOnly 1\npriority1 100");
    startPtp4l(*lab, "clockB", dirB, "masterOnly 1\npriority1 110");
    const auto a = clockRow("10.77.1.61", "Grandmaster", identityOf(macOf(*lab, "clockA")));
    const auto b = clockRow("10.77.1.62", "Grandmaster", identityOf(macOf(*lab, "clockB")));

    scanner().startScan(ScanChoice::all());
    ASSERT_TRUE(scanner().waitFor([&](const DeviceTable& t) { return a(t) && b(t); }, 15s)) << scanner().rowsText();
    EXPECT_EQ(scanner().table().rowsNotes(), QStringList{"2 grandmasters in domain 0"});
    for (int i = 0; i < scanner().table().count(); ++i) EXPECT_EQ(scanner().table().rowAt(i).protocol, Protocol::PTP);
}

// A ptp4l already running on the scanning host shares port 320 with the
// scan: the scan lists the LAN's master, and the host's ptp4l still follows
// it (it reaches SLAVE after the scan started).
TEST_F(PeerTest, Ptp4lOnTheScanningHostKeepsWorkingWhileTheScanListens) {
    lab->addDevice("clock", "10.77.1.60/24");
    TempDir deviceDir, hostDir;
    startPtp4l(*lab, "clock", deviceDir, "masterOnly 1");
    lab::Process& hostPtp4l = startPtp4l(*lab, "host", hostDir, "slaveOnly 1");
    ASSERT_TRUE(hostPtp4l.readLine(5s)) << "ptp4l on the host did not start";

    scanner().startScan(ScanChoice::one(Protocol::PTP));
    EXPECT_TRUE(scanner().waitFor(clockRow("10.77.1.60", "Grandmaster", identityOf(macOf(*lab, "clock"))), 15s))
        << scanner().rowsText();
    // What it said before now is passed over; it must go on measuring its
    // offset to the master (Sync on 319, Follow_Up and Announce on 320).
    while (hostPtp4l.readLine(200ms)) {
    }
    bool following = false;
    for (int lines = 0; lines < 200 && !following; ++lines) {
        const std::optional<std::string> line = hostPtp4l.readLine(15s);
        if (!line) break;
        following = line->find("master offset") != std::string::npos;
    }
    EXPECT_TRUE(following) << "the host's ptp4l stopped following the master";
    EXPECT_TRUE(hostPtp4l.running());
}

// A program that holds port 320 without sharing it is named, as for any port.
TEST_F(PeerTest, APort320HeldWithoutSharingNamesItsHolder) {
    std::optional<HeldPort> held;
    lab->inNamespace("host", [&] { held.emplace(320); });
    ASSERT_TRUE(held->bound());
    try {
        scanner().startScan(ScanChoice::one(Protocol::PTP));
        ADD_FAILURE() << "the scan took a port another program holds alone";
    } catch (const ScanError& error) {
        EXPECT_EQ(error.kind(), ScanError::Kind::PortHeld);
        EXPECT_TRUE(error.message().contains(QStringLiteral("UDP port 320 is held by peer_tests (pid %1)").arg(::getpid())))
            << error.message().toStdString();
    }
}

// Three sources of one simulator, one a CID; heard again, still one row each.
TEST_F(PeerTest, SimulatedSacnSourcesAreListedOncePerCid) {
    lab->addDevice("desk", "10.77.1.50/24");
    addAddresses(*lab, "desk", "10.77.1.", 51, 52);
    startSimulator(*lab, "desk", {"--protocol", "sacn", "--count", "3", "--addresses", "10.77.1.50-52", "--name",
                                  "Desk %d", "--extra", "1-3, 7", "--interval", "0.5"});
    scanner().startScan(ScanChoice::one(Protocol::SACN));
    ASSERT_TRUE(scanner().waitFor([](const DeviceTable& t) { return t.rowCount() >= 3; }, 10s)) << scanner().rowsText();
    scanner().settle(1200ms);
    const DeviceTable& table = scanner().table();
    ASSERT_EQ(table.rowCount(), 3) << scanner().rowsText();
    for (int number = 1; number <= 3; ++number) {
        const DeviceRow* row = findRow(table, QStringLiteral("10.77.1.%1").arg(49 + number), QStringLiteral("Desk %1").arg(number));
        ASSERT_TRUE(row) << scanner().rowsText();
        EXPECT_TRUE(row->extraInfo.startsWith("universes 1-3, 7; CID 5f1c2b6e-0d4a-4c3e-9b1a-")) << row->extraInfo.toStdString();
        EXPECT_EQ(row->announceIntervalMSecs, 10000);
    }
}

struct UserRun {
    int exitCode = -1;
    QString out, err;
};

// lumivesta in the lab's host namespace as the user nobody, without any capability.
UserRun runAsNobody(lab::Lab& lab, const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("ip"), QStringList{"netns", "exec", QString::fromStdString(lab.ns("host")), "setpriv",
                                                    "--reuid=nobody", "--regid=nogroup", "--clear-groups",
                                                    "--inh-caps=-all", LUMIVESTA_PATH} +
                                             arguments);
    EXPECT_TRUE(process.waitForFinished(30000));
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

TEST_F(PeerTest, WithoutTheRightToBindPort320PtpFailsAloneSayingHowToAllowIt) {
    lab->addDevice("node", "10.77.1.40/24");
    startSimulator(*lab, "node", {"--protocol", "artnet", "--addresses", "10.77.1.40", "--name", "Node %d"});

    const UserRun ptp = runAsNobody(*lab, {"--protocol", "ptp", "--seconds", "0.5"});
    EXPECT_EQ(ptp.exitCode, 1) << ptp.err.toStdString();
    EXPECT_TRUE(ptp.err.contains("UDP port 320 is below 1024")) << ptp.err.toStdString();
    EXPECT_TRUE(ptp.err.contains("sudo setcap cap_net_bind_service=+ep " LUMIVESTA_PATH)) << ptp.err.toStdString();

    const UserRun all = runAsNobody(*lab, {"--protocol", "all", "--seconds", "2", "--format", "csv"});
    EXPECT_EQ(all.exitCode, 0) << all.err.toStdString();
    EXPECT_EQ(all.err.count("could not listen"), 1) << all.err.toStdString();
    EXPECT_TRUE(all.err.contains("lumivesta: PTP Clocks could not listen: ")) << all.err.toStdString();
    EXPECT_TRUE(all.out.contains("10.77.1.40,Node 1,")) << all.out.toStdString();
}

}  // namespace
