// The window's selectors as a new user meets them (typed text, the interface
// list following the machine) and its status line on a busy network (cut to
// fit, gone rows, every link down, the interface choice of a scan of all).

#include "GuiSupport.h"

#include "table/DeviceTable.h"
#include "ui/MainWindow.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

namespace {

const QString kAddressA = QStringLiteral("10.20.0.7");
const QString kAddressB = QStringLiteral("192.168.55.3");

// A window on a machine whose addresses a test changes as it runs.
struct Window {
    ScanLog log;
    std::shared_ptr<QList<InterfaceAddress>> addresses = std::make_shared<QList<InterfaceAddress>>(
        QList<InterfaceAddress>{{kAddressA, QStringLiteral("eth0")}, {kAddressB, QStringLiteral("eth1")}});
    std::unique_ptr<MainWindow> form;
    Controls ui;

    Window() : form(makeWindow()), ui(*form) {
        form->show();
        form->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }
    MainWindow* operator->() { return form.get(); }

    std::unique_ptr<MainWindow> makeWindow() {
        MainWindowDependencies machine = fakeMachine(log, {});
        machine.localAddresses = [list = addresses] { return *list; };
        machine.localIP = [list = addresses] { return list->isEmpty() ? QString() : list->first().address; };
        return std::make_unique<MainWindow>(std::move(machine));
    }

    // Presses "Discover..."; the error box it shows, if any, is recorded and closed.
    Box discover() {
        Box box;
        const auto hook = recordAndCloseBox(box);
        QTest::mouseClick(ui.discoverButton, Qt::LeftButton);
        QTest::qWaitFor([] { return !aMessageBoxIsOpen(); });
        return box;
    }

    QStringList interfaceEntries() const {
        QStringList entries;
        for (int row = 0; row < ui.interfaceSelector->count(); ++row) entries << ui.interfaceSelector->itemText(row);
        return entries;
    }
};

}  // namespace

class SelectorsAndStatusTest : public QObject {
    Q_OBJECT
private slots:
    void typedTextNamesAnEntryOrSaysWhatIsWrong_data();
    void typedTextNamesAnEntryOrSaysWhatIsWrong();
    void theInterfaceListFollowsTheMachine();
    void theStatusLineFitsItsWidthWithTheCountsWhole();
    void theStatusLineCountsGoneRows();
    void everyLinkDownIsSaid_data();
    void everyLinkDownIsSaid();
    void aScanOfEveryProtocolSaysWhereTheInterfaceChoiceApplies();
};

void SelectorsAndStatusTest::typedTextNamesAnEntryOrSaysWhatIsWrong_data() {
    QTest::addColumn<QString>("protocolText");   // typed into the protocol box; empty: entry 6 stays chosen
    QTest::addColumn<QString>("interfaceText");  // typed into the interface box; empty: entry 1 stays chosen
    QTest::addColumn<int>("protocolIndex");      // of the scan started; -1: none starts
    QTest::addColumn<QString>("bindAddress");
    QTest::addColumn<QString>("error");          // the error box's text; empty: none
    QTest::addColumn<QString>("labelIP");        // "Your IP is:" after the press

    const QString list = QStringLiteral(": choose one of this machine's interfaces from the list, or all interfaces.");
    QTest::newRow("a protocol's label in another case, spaces around")
        << " art-net dmx " << "" << 6 << kAddressA << "" << kAddressA;
    QTest::newRow("no such protocol")
        << "foo" << "" << -1 << "" << "No protocol is called \u201cfoo\u201d: choose one from the protocol list." << kAddressA;
    QTest::newRow("an address of this machine, completed to its entry")
        << "" << kAddressB << 6 << kAddressB << "" << kAddressB;
    // No entry's text starts so: the address names its entry.
    QTest::newRow("0.0.0.0 is every interface") << "" << "0.0.0.0" << 6 << "" << "" << kAddressA;
    QTest::newRow("an address this machine does not have")
        << "" << "10.99.0.1" << -1 << "" << "10.99.0.1 is not an address of this machine (or its interface is down)" + list << "";
    QTest::newRow("not an address")
        << "" << "foo" << -1 << "" << "\u201cfoo\u201d is not an IPv4 address of this machine" + list << "";
    QTest::newRow("an empty interface box") << "" << " " << -1 << "" << "No network interface is chosen" + list << "";
}

void SelectorsAndStatusTest::typedTextNamesAnEntryOrSaysWhatIsWrong() {
    QFETCH(QString, protocolText);
    QFETCH(QString, interfaceText);
    QFETCH(int, protocolIndex);
    QFETCH(QString, bindAddress);
    QFETCH(QString, error);
    QFETCH(QString, labelIP);

    Window window;
    window.ui.protocolSelector->setCurrentIndex(6);
    if (!protocolText.isEmpty()) typeInto(window.ui.protocolSelector, protocolText);
    if (!interfaceText.isEmpty()) typeInto(window.ui.interfaceSelector, interfaceText);
    const Box box = window.discover();

    QCOMPARE(box.text, error);
    if (!error.isEmpty()) QCOMPARE(box.icon, QMessageBox::Critical);
    if (protocolIndex < 0) {
        // No scan starts; the typed text stays for the user to mend.
        QCOMPARE(window.log.starts.size(), std::size_t(1));
        QCOMPARE(window.ui.protocolSelector->currentText() + window.ui.interfaceSelector->currentText(),
                 (protocolText.isEmpty() ? QStringLiteral("Art-Net DMX") : protocolText) +
                     (interfaceText.isEmpty() ? kAddressA + " (eth0)" : interfaceText));
    } else {
        QCOMPARE(window.log.starts.size(), std::size_t(2));
        QCOMPARE(window.log.starts.back().protocolIndex, protocolIndex);
        QCOMPARE(window.log.starts.back().bindAddress, bindAddress);
        // The named entry is the chosen one now.
        QVERIFY(window.ui.protocolSelector->currentIndex() >= 0);
        QVERIFY(window.ui.interfaceSelector->currentIndex() >= 0);
    }
    QCOMPARE(window.ui.addressLabel->text(), labelIP);
}

void SelectorsAndStatusTest::theInterfaceListFollowsTheMachine() {
    Window window;
    auto* watch = window->findChild<QTimer*>(QStringLiteral("InterfaceWatchTimer"));
    QVERIFY(watch && watch->isActive());
    QCOMPARE(watch->interval(), MainWindow::kInterfaceWatchIntervalMs);
    EditableComboBox* interfaces = window.ui.interfaceSelector;
    // An entry longer than the field shows its beginning, the address.
    QCOMPARE(interfaces->lineEdit()->cursorPosition(), 0);
    interfaces->setCurrentIndex(2);
    QCOMPARE(interfaces->lineEdit()->cursorPosition(), 0);
    window->showChosenAddress();
    QCOMPARE(window.ui.addressLabel->text(), kAddressB);

    // eth1 goes down: it leaves the list, its text stays in the field with no
    // entry chosen, and a scan says it cannot use it.
    window.addresses->removeLast();
    window->followInterfaces();
    QCOMPARE(window.interfaceEntries(), (QStringList{"all interfaces", kAddressA + " (eth0)"}));
    QCOMPARE(interfaces->currentIndex(), -1);
    QCOMPARE(interfaces->currentText(), kAddressB + " (eth1)");
    QCOMPARE(window.ui.addressLabel->text(), QString());
    const Box box = window.discover();
    QVERIFY2(box.text.startsWith(kAddressB + " is not an address of this machine"), qPrintable(box.text));
    QCOMPARE(window.log.starts.size(), std::size_t(1));

    // It comes back, and a new interface comes up: both are listed, the choice is eth1 again.
    window.addresses->push_back({kAddressB, QStringLiteral("eth1")});
    window.addresses->push_back({QStringLiteral("172.16.0.2"), QStringLiteral("wlan0")});
    window->followInterfaces();
    QCOMPARE(window.interfaceEntries(),
             (QStringList{"all interfaces", kAddressA + " (eth0)", kAddressB + " (eth1)", "172.16.0.2 (wlan0)"}));
    QCOMPARE(interfaces->currentIndex(), 2);
    QCOMPARE(window.ui.addressLabel->text(), kAddressB);

    // An interface that leaves from before the chosen one leaves the choice where it is.
    window.addresses->removeFirst();
    window->followInterfaces();
    QCOMPARE(interfaces->currentText(), kAddressB + " (eth1)");
    QCOMPARE(window.ui.addressLabel->text(), kAddressB);
    QCOMPARE(window.discover().text, QString());
    QCOMPARE(window.log.starts.back().bindAddress, kAddressB);
}

void SelectorsAndStatusTest::theStatusLineFitsItsWidthWithTheCountsWhole() {
    Window window;
    window.log.status = {.endpointOpen = true, .endpointPort = 30718, .interfaces = {"enp3s0", "enp4s0", "wlp2s0", "enx00e04c680001"},
                         .interfacesUp = 4, .datagrams = 2953};
    window->refreshStatus();
    QLabel* status = window.ui.statusLabel;
    const QString counts = QStringLiteral("0 rows, 2953 datagrams");
    const QString whole = "IP Audio Module: UDP port 30718 on every address (enp3s0, enp4s0, wlp2s0, enx00e04c680001) \u2014 " + counts;
    QCOMPARE(status->toolTip(), whole);
    QVERIFY2(status->text().endsWith(QStringLiteral("\u2026 \u2014 ") + counts), qPrintable(status->text()));
    QVERIFY(status->text().startsWith(QStringLiteral("IP Audio Module: UDP port 30718")));
    QVERIFY(status->fontMetrics().horizontalAdvance(status->text()) <= status->contentsRect().width());

    // Wide enough, the whole line shows.
    window->resize(2560, window->height());
    QTRY_COMPARE(status->text(), whole);
}

void SelectorsAndStatusTest::theStatusLineCountsGoneRows() {
    Window window;
    DeviceTable& table = window->table();
    const QDateTime start = QDateTime::currentDateTimeUtc();
    // Two not heard since before the first of four rounds, one heard after the last.
    for (const qint64 heard : {qint64(0), qint64(0), qint64(21000)})
        table.addRow(DeviceRow{.ip = QStringLiteral("10.20.0.%1").arg(table.count() + 20), .protocol = 0,
                               .lastSeenMSecs = start.toMSecsSinceEpoch() + heard});
    for (int round = 1; round <= 4; ++round) table.startRound(start.addSecs(round * 5));
    window->refreshStatus();
    QVERIFY2(window.ui.statusLabel->toolTip().endsWith(QStringLiteral("3 rows, 2 gone, 0 datagrams")),
             qPrintable(window.ui.statusLabel->toolTip()));
}

void SelectorsAndStatusTest::everyLinkDownIsSaid_data() {
    QTest::addColumn<int>("interfacesUp");
    QTest::addColumn<int>("linksUp");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("hint");
    QTest::newRow("interfaces down") << 0 << 0 << "(no IPv4 interface is up)" << "No IPv4 network interface is up";
    QTest::newRow("cables out") << 2 << 0 << "(no carrier)" << "Every network link is down";
}

void SelectorsAndStatusTest::everyLinkDownIsSaid() {
    QFETCH(int, interfacesUp);
    QFETCH(int, linksUp);
    QFETCH(QString, status);
    QFETCH(QString, hint);
    Window window;
    // A scan that heard plenty, and then every link went down.
    window.log.status = {.endpointOpen = true, .endpointPort = 30718, .interfacesUp = interfacesUp, .linksUp = linksUp, .datagrams = 40};
    window->refreshStatus();
    const QString line = window.ui.statusLabel->toolTip();
    QVERIFY2(line.startsWith("IP Audio Module: UDP port 30718 on every address, but every link is down " + status), qPrintable(line));
    QVERIFY2(window.ui.hintLabel->text().startsWith(hint), qPrintable(window.ui.hintLabel->text()));
}

void SelectorsAndStatusTest::aScanOfEveryProtocolSaysWhereTheInterfaceChoiceApplies() {
    Window window;
    window.log.status = {.interfaces = {"eth0", "eth1"}, .interfacesUp = 2, .datagrams = 3, .protocolsListening = 8};
    window.ui.protocolSelector->setCurrentIndex(ScanChoice::all().index());
    window.ui.interfaceSelector->setCurrentIndex(1);
    QCOMPARE(window.discover().text, QString());
    QCOMPARE(window.ui.hintLabel->text(),
             "The interface choice " + kAddressA + " applies to IP Audio Module and Tavelorn only; the other protocols use every interface.");

    // On every interface, or for one protocol, there is nothing to say.
    window.ui.interfaceSelector->setCurrentIndex(0);
    window.discover();
    QCOMPARE(window.ui.hintLabel->text(), QString());
    window.ui.protocolSelector->setCurrentIndex(1);
    window.ui.interfaceSelector->setCurrentIndex(1);
    window.discover();
    QCOMPARE(window.ui.hintLabel->text(), QString());
}

LUMIVESTA_GUI_TEST_MAIN(SelectorsAndStatusTest)
#include "SelectorsAndStatusTest.moc"
