// The main window on the real scan engine, in a private LAN of network
// namespaces: a device's reply becomes a row, and a refused bind (at start-up or
// on "Discover...") is shown in the error box.

#include "GuiSupport.h"
#include "LabTest.h"
#include "tests/support/ModuleReplies.h"

#include "table/DeviceTable.h"
#include "tests/support/PortRefusal.h"
#include "ui/EditableComboBox.h"
#include "ui/Program.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeView>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

class NetworkWindowTest : public testing::Test {
protected:
    void SetUp() override {
        LAB_REQUIRED();
        lab.addHost({"10.77.1.1/24"});
        lab.addDevice("dev1", "10.77.1.10/24");
    }
    lab::Lab lab;
};

TEST_F(NetworkWindowTest, FirstScanListsTheDeviceThatAnswers) {
    // The device has to listen before the window exists: nothing here presses "Discover...", so
    // the one probe comes from the scan the window starts itself.
    lab::Process& device = lab.udpListen("dev1", 30718, {.count = 1, .timeoutSeconds = 30, .reply = moduleReplyBytes("Mod")});
    lab.enterHost();
    MainWindow window(thisMachine());
    const Controls ui(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    EXPECT_EQ(ui.interfaceSelector->itemText(1), QStringLiteral("10.77.1.1 (eth0)"));
    EXPECT_EQ(ui.addressLabel->text(), QStringLiteral("10.77.1.1"));

    // qWaitFor keeps the event loop running, which lets the reply be handled, and returns as soon
    // as a row appears; 20 seconds is only the upper limit.
    EXPECT_TRUE(QTest::qWaitFor([&] { return window.table().rowCount() > 0; }, 20000));
    ASSERT_EQ(ui.deviceList->model()->rowCount(), 1);
    const DeviceRow& row = window.table().rowAt(0);
    EXPECT_EQ(row.ip, QStringLiteral("10.77.1.10"));
    EXPECT_EQ(row.hostName, QStringLiteral("Mod"));
    EXPECT_EQ(row.macAddress, QStringLiteral("02-0e-3a-0b-c4-ff"));

    const std::vector<lab::Received> probes = device.received();
    ASSERT_EQ(probes.size(), 1u);
    // The sender's address shows that the probe left through the interface chosen in the selector.
    EXPECT_EQ(probes[0].fromIP, "10.77.1.1");
    EXPECT_EQ(lab::toHex(probes[0].bytes), "8188538101");
}

TEST_F(NetworkWindowTest, RefusedBindOnDiscoverIsShownAndTheWindowGoesOn) {
    lab.enterHost();
    MainWindow window(thisMachine());
    const Controls ui(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // Taken only after the window is open, so the refusal meets the press below and not the
    // start-up scan.
    HeldPort artNet(6454);
    ASSERT_TRUE(artNet.bound());
    // Entry 6 is the protocol that listens on 6454, the port held above.
    ui.protocolSelector->setCurrentIndex(6);
    Box box;
    // The hook has to be set before the click: a modal box runs its own event loop inside
    // mouseClick, which would not return until something closed the box.
    auto shown = recordAndCloseBox(box);
    QTest::mouseClick(ui.discoverButton, Qt::LeftButton);
    ASSERT_TRUE(shown->seen);
    EXPECT_EQ(box.title, QStringLiteral("Tavelorn Multi Lumivesta"));
    EXPECT_EQ(box.text, refusedWhileThisProcessHolds(6454));
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.protocolIndex(), 6);

    // Once the port is free, the same press scans.
    artNet.release();
    // No box is expected now, but the hook still closes one if it comes, so a failure is reported
    // with its text instead of blocking the test.
    Box none;
    auto noBox = recordAndCloseBox(none);
    QTest::mouseClick(ui.discoverButton, Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_FALSE(noBox->seen) << none.text.toStdString();
    // A cast to a reference throws if the window runs on some other scanner, so the port checks
    // can't pass by accident.
    auto& engine = dynamic_cast<ScanEngine&>(window.scanner());
    EXPECT_TRUE(engine.udpEndpointOpen());
    EXPECT_EQ(engine.udpEndpointPort(), 6454);
}

// A cable pulled out: the interface leaves the list (its text stays in the
// field, no entry chosen) and the status line says every link is down; put
// back, the interface is listed and chosen again.
TEST_F(NetworkWindowTest, APulledCableTakesItsInterfaceOutOfTheListUntilItIsBack) {
    lab.enterHost();
    MainWindow window(thisMachine());
    const Controls ui(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    ASSERT_EQ(ui.interfaceSelector->count(), 2);

    lab.setCable("host", "eth0", false);
    // The condition calls followInterfaces on every poll, so the test does not depend on when the
    // window would look by itself. The count falls from 2 to 1: the entry that stays is not an
    // interface.
    EXPECT_TRUE(QTest::qWaitFor([&] { window.followInterfaces(); return ui.interfaceSelector->count() == 1; }, 5000));
    EXPECT_EQ(ui.interfaceSelector->currentIndex(), -1);
    EXPECT_EQ(ui.interfaceSelector->currentText(), QStringLiteral("10.77.1.1 (eth0)"));
    EXPECT_EQ(ui.addressLabel->text(), QString());
    window.refreshStatus();
    EXPECT_TRUE(ui.statusLabel->toolTip().contains(QStringLiteral("but every link is down (no carrier)")))
        << ui.statusLabel->toolTip().toStdString();

    lab.setCable("host", "eth0", true);
    EXPECT_TRUE(QTest::qWaitFor([&] { window.followInterfaces(); return ui.interfaceSelector->count() == 2; }, 5000));
    EXPECT_EQ(ui.interfaceSelector->currentIndex(), 1);
    EXPECT_EQ(ui.addressLabel->text(), QStringLiteral("10.77.1.1"));
}

// "All protocols": each answer is a row under its protocol (shown in the
// Protocol column), and a port another program holds fails that protocol
// alone, said in the error box.
TEST_F(NetworkWindowTest, AllProtocolsListsEachAnswerUnderItsProtocolAndSaysWhatCouldNotListen) {
    // Two replies are needed: one for the start-up scan, one for the scan of all protocols.
    lab.udpListen("dev1", 30718, {.count = 2, .timeoutSeconds = 30, .reply = moduleReplyBytes("Mod")});
    lab.enterHost();
    MainWindow window(thisMachine());
    const Controls ui(window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Waiting for the first row makes sure the start-up scan has had its reply before the second
    // scan begins.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.table().rowCount() > 0; }, 20000));

    HeldPort artNet(6454);
    ASSERT_TRUE(artNet.bound());
    ui.protocolSelector->setCurrentIndex(8);
    Box box;
    auto shown = recordAndCloseBox(box);
    QTest::mouseClick(ui.discoverButton, Qt::LeftButton);
    ASSERT_TRUE(shown->seen);
    EXPECT_EQ(box.text, QStringLiteral("Art-Net DMX could not listen: ") + refusedWhileThisProcessHolds(6454));
    EXPECT_FALSE(ui.deviceList->isColumnHidden(DeviceTable::ProtocolColumn));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.table().rowCount() > 0; }, 20000));
    QAbstractItemModel* list = ui.deviceList->model();
    EXPECT_EQ(list->index(0, DeviceTable::IPColumn).data().toString(), QStringLiteral("10.77.1.10"));
    EXPECT_EQ(list->index(0, DeviceTable::ProtocolColumn).data().toString(), QStringLiteral("IP Audio Module"));
    EXPECT_TRUE(list->index(0, 0).data(Qt::ToolTipRole).toString().endsWith(QStringLiteral(" on interface 10.77.1.1")));
}

// Port 30718 held by another program (made in the host namespace).
std::optional<HeldPort> heldModulePort;

// The first scan fails while the window is created: the window opens all the
// same, the error is shown over it, and "Discover..." works once the cause is gone.
struct StartUpFailure {
    // Becomes the end of the test's name, so only letters, digits and underscores are allowed.
    const char* name;
    // Runs in the host's namespace before the program starts.
    std::function<void(lab::Lab&)> cause;
    // Runs while the window is open, after the error box has closed and before "Discover..." is
    // pressed.
    std::function<void(lab::Lab&)> remedy;
    // Only the beginning of the box's text is compared with this.
    QString message;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StartUpFailure; without it the parameter would be printed as raw bytes.
void PrintTo(const StartUpFailure& failure, std::ostream* out) { *out << failure.name; }

class NetworkWindowStartUp : public NetworkWindowTest, public testing::WithParamInterface<StartUpFailure> {};

TEST_P(NetworkWindowStartUp, TheWindowOpensShowsTheErrorAndScansOnceTheCauseIsGone) {
    const StartUpFailure& c = GetParam();
    // Comes before the cause: a port held in another namespace would not get in the way of the
    // program's bind.
    lab.enterHost();
    c.cause(lab);
    Box box;
    bool windowUnderTheBox = false;
    auto shown = onNextModal([&](QWidget* modal) {
        auto* message = qobject_cast<QMessageBox*>(modal);
        if (!message) return;
        box = {message->windowTitle(), message->text(), message->icon()};
        // runProgram creates the window itself and hands out no pointer, so it is looked up among
        // the top-level widgets.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<MainWindow*>(widget) && widget->isVisible()) windowUnderTheBox = true;
        message->button(QMessageBox::Ok)->click();
    });
    bool scannedAgain = false;
    Box none;
    // Declared outside the timer's handler so that the hook outlives it and can be checked at the
    // end; it stays null if the handler never finds a window.
    std::unique_ptr<ModalHook> noBox;
    QTimer afterTheBox;
    QObject::connect(&afterTheBox, &QTimer::timeout, [&] {
        // The timer also ticks inside the error box's own event loop, so ticks are passed over
        // until the box has been seen and is gone.
        if (!shown->seen || aMessageBoxIsOpen()) return;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* form = qobject_cast<MainWindow*>(widget);
            if (!form || !form->isVisible()) continue;
            // Stopped first, because the click and processEvents below can run events, and another
            // tick would enter this handler again.
            afterTheBox.stop();
            c.remedy(lab);
            noBox = recordAndCloseBox(none);
            Controls(*form).protocolSelector->setCurrentIndex(5);  // SAP-AES67
            QTest::mouseClick(Controls(*form).discoverButton, Qt::LeftButton);
            QCoreApplication::processEvents();
            scannedAgain = dynamic_cast<ScanEngine&>(form->scanner()).multicastReceiverOpen();
            // Closing the window lets runProgram return; the engine is therefore asked for its
            // state before this.
            form->close();
        }
    });
    // Started before runProgram, which blocks; the ticks come from the event loop it runs.
    afterTheBox.start(20);

    EXPECT_EQ(runProgram(thisMachine()), 0);
    ASSERT_TRUE(shown->seen);
    EXPECT_EQ(box.title, QStringLiteral("Tavelorn Multi Lumivesta"));
    EXPECT_TRUE(box.text.startsWith(c.message)) << box.text.toStdString();
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(windowUnderTheBox);
    EXPECT_TRUE(scannedAgain);
    EXPECT_FALSE(noBox && noBox->seen) << none.text.toStdString();
}

// The optional at namespace level carries the held port from cause to remedy: emplace takes 30718,
// reset lets it go. The last function names the case, giving
// Causes/NetworkWindowStartUp.TheWindowOpensShowsTheErrorAndScansOnceTheCauseIsGone/PortInUse.
INSTANTIATE_TEST_SUITE_P(
    Causes, NetworkWindowStartUp,
    testing::Values(
        StartUpFailure{"PortInUse", [](lab::Lab&) { heldModulePort.emplace(30718); },
                       [](lab::Lab&) { heldModulePort.reset(); }, refusedWhileThisProcessHolds(30718)}),
    [](const testing::TestParamInfo<StartUpFailure>& info) { return std::string(info.param.name); });

}  // namespace
