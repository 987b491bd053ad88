// The status line's hints with their causes made real in a namespace lab: the
// port held by another program (named, with its pid) and a multicast join the
// system refuses. Then the counts of a scan that hears a device. (A host with
// loopback only: the engine's error in tests/network/EngineNetworkTest.cpp,
// its hint in tests/gui/StatusLineTest.cpp.)

#include "GuiSupport.h"
#include "LabTest.h"
#include "tests/support/ModuleReplies.h"

#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "ui/EditableComboBox.h"
#include "ui/Program.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <string>

namespace {

class StatusHintNetworkTest : public testing::Test {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        lab.addHost({"10.77.1.1/24"});
        lab.addDevice("dev1", "10.77.1.10/24");
    }

    // The window on this machine's engine, inside the host namespace. Its
    // interface selector starts at the host's address (10.77.1.1).
    std::unique_ptr<MainWindow> openWindow() {
        lab.enterHost();
        auto window = std::make_unique<MainWindow>(thisMachine());
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return window;
    }

    // Presses "Discover..." with `protocol` chosen; returns the error box's text, if one came.
    QString discover(MainWindow& window, int protocol) {
        const Controls ui(window);
        selectChoice(ui.protocolSelector, ScanChoice::one(protocol));
        Box box;
        auto hook = recordAndCloseBox(box);
        QTest::mouseClick(ui.discoverButton, Qt::LeftButton);
        QCoreApplication::processEvents();
        return hook->seen ? box.text : QString();
    }

    lab::Lab lab;
};

TEST_F(StatusHintNetworkTest, APortHeldByAnotherProgramIsNamedWithItsPid) {
    auto window = openWindow();
    const Controls ui(*window);
    // Another program on the host takes the Art-Net port without sharing it.
    lab::Process& holder = lab.start("host", {"python3", "-c",
        "import socket, time\n"
        "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
        "s.bind(('0.0.0.0', 6454))\n"
        "print('READY', flush=True)\n"
        "time.sleep(60)\n"});
    holder.expectLine("READY");

    const QString error = discover(*window, Protocol::ArtNet);
    QFile comm(QStringLiteral("/proc/%1/comm").arg(holder.pid()));
    ASSERT_TRUE(comm.open(QIODevice::ReadOnly));
    const QString program = QString::fromUtf8(comm.readAll()).trimmed();
    EXPECT_TRUE(program.startsWith(QStringLiteral("python3"))) << program.toStdString();
    const QString held = QStringLiteral("UDP port 6454 is held by %1 (pid %2).").arg(program).arg(holder.pid());
    EXPECT_EQ(error, QStringLiteral("Could not bind socket. Address and port are already in use. ") + held);
    // The hint tells who holds the port once, and what to do.
    EXPECT_EQ(ui.hintLabel->text(),
              QStringLiteral("The scan failed: %1 Close it and press Discover... again.").arg(error));
    EXPECT_TRUE(ui.statusLabel->text().startsWith(QStringLiteral("Art-Net DMX: "))) << ui.statusLabel->text().toStdString();

    // Once it has gone, the same press scans and the hint goes.
    holder.terminate();
    EXPECT_EQ(discover(*window, Protocol::ArtNet), QString());
    EXPECT_EQ(ui.hintLabel->text(), QString());
    EXPECT_TRUE(ui.statusLabel->text().startsWith(QStringLiteral("Art-Net DMX: UDP port 6454 on every address (eth0)")))
        << ui.statusLabel->text().toStdString();
}

TEST_F(StatusHintNetworkTest, ARefusedJoinNamesTheGroupAndTheInterface) {
    auto window = openWindow();
    const Controls ui(*window);
    // This host allows no group memberships at all.
    lab.exec("host", {"sysctl", "-qw", "net.ipv4.igmp_max_memberships=0"});

    discover(*window, Protocol::NDI);
    const QString hint = ui.hintLabel->text();
    EXPECT_TRUE(hint.contains(QStringLiteral("The system refused to join group 224.0.0.251 on eth0: ")))
        << hint.toStdString();
}

TEST_F(StatusHintNetworkTest, CountsFollowTheDevicesHeard) {
    lab.udpListen("dev1", 30718, {.count = 1, .timeoutSeconds = 30, .reply = moduleReplyBytes("Mod")});
    auto window = openWindow();
    const Controls ui(*window);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->table().count() == 1; }, 20000));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ui.statusLabel->text().endsWith(QStringLiteral("1 row, 1 datagram")); }, 5000))
        << ui.statusLabel->text().toStdString();
    EXPECT_TRUE(ui.statusLabel->text().startsWith(
        QStringLiteral("IP Audio Module: UDP port 30718 on 10.77.1.1 only")))
        << ui.statusLabel->text().toStdString();
    EXPECT_EQ(ui.hintLabel->text(), QString());
}

}  // namespace
