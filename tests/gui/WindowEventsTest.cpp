// The window as a monitor: the history pane (its bound, its filter, a double
// click that finds the row, its export against what --watch writes), the
// gathering of desktop notices, and the command run on each event.

#include "GuiSupport.h"

#include "events/DeviceEvents.h"
#include "protocols/Catalogue.h"
#include "table/DeviceTable.h"
#include "table/InventoryWatch.h"
#include "tests/support/Rfc4180.h"
#include "ui/DeviceListProxy.h"
#include "ui/HistoryPane.h"
#include "ui/WindowEvents.h"

#include <QAbstractItemModelTester>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QMenu>
#include <QTreeView>

#include <memory>
#include <vector>

namespace {

// The 125 ms are carried through to the checks: apply() moves one second on before it hears a row,
// so the first event of a test is dated 18:00:01.125 and an export that cut the milliseconds would
// fail.
const QDateTime kStart = QDateTime::fromString(QStringLiteral("2027-01-01T18:00:00.125Z"), Qt::ISODateWithMs);

struct Notice {
    QString summary, body;
};

// Stands in for the desktop's notifier and appends what it is told to the test's list. The window
// owns the notifier while the list belongs to the test object, so the list has to outlive the
// window.
class RecordingNotifier : public Notifier {
public:
    explicit RecordingNotifier(std::vector<Notice>& notices) : notices_(notices) {}
    void notify(const QString& summary, const QString& body) override { notices_.push_back({summary, body}); }

private:
    std::vector<Notice>& notices_;
};

// A change as the engine hands it over: heard now, on an interface.
RowChange heard(const QString& ip, const QString& host, const QString& mac, const QString& extra, int protocol,
                qint64 atMSecs) {
    RowChange change;
    change.kind = RowChange::Kind::AddOrUpdate;
    // The interface address is the one makeWindow() gives the fake machine, and the CSV check
    // expects it back in the Interface column.
    change.row = DeviceRow{.ip = ip, .hostName = host, .macAddress = mac, .extraInfo = extra, .protocol = protocol, .lastSeenMSecs = atMSecs, .interfaceAddress = QStringLiteral("10.77.1.1")};
    change.ignoreOwnAddress = false;
    return change;
}

}  // namespace

// One object serves all the tests. Qt Test calls init() and cleanup() around each test function,
// and around each data row of one, so the notices and the two clocks start afresh, while the
// folder and the export settings carry over.
class WindowEventsTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void historyKeepsTheLatestAndSaysHowManyWereDropped_data();
    void historyKeepsTheLatestAndSaysHowManyWereDropped();
    void historyIsFilteredAsTheList();
    void ctrlHShowsThePaneBelowTheListAndDoubleClickSelectsTheRow();
    void thePaneIsMadeWhenFirstShownWithTheEventsHeardBefore();
    void exportIsWhatWatchWritesForTheSameChanges();
    void noticesGatherABurstAndComeTenSecondsApart();
    void noticesFollowTheInventory();
    void onEventCommandGetsEachEventOnItsInput();
    void onEventCommandFailuresAreSaidAndTheScanGoesOn_data();
    void onEventCommandFailuresAreSaidAndTheScanGoesOn();

private:
    void makeWindow(int historyCapacity = EventHistory::kDefaultCapacity);
    void apply(const QString& ip, const QString& host, int protocol = Protocol::ArtNet, const QString& extra = {});
    QStringList shownHistory(int column = EventHistory::IPColumn) const;
    QString writeScript(const char* name, const QByteArray& body);

    ScanLog log_;
    // One folder for the whole run. The data rows that call writeScript("failing", ...) write over
    // the same file, which works because opening with WriteOnly truncates it.
    QTemporaryDir files_;
    // The answer of the replaced file dialog. It is read when the export button is clicked, so a
    // test sets both before the click.
    QString exportPath_, exportType_;
    std::vector<Notice> notices_;
    // Milliseconds, used for the spacing of desktop notices. It stands still until a test moves
    // it, and is separate from secondsIn_, which dates the events.
    qint64 clockMs_ = 0;
    int secondsIn_ = 0;
    std::unique_ptr<MainWindow> window_;
    std::optional<Controls> ui_;
};

void WindowEventsTest::init() {
    QVERIFY(files_.isValid());
    notices_.clear();
    clockMs_ = 100'000;
    secondsIn_ = 0;
}

void WindowEventsTest::cleanup() {
    // The controls were looked up in *window_, so they go before the window does.
    ui_.reset();
    window_.reset();
}

void WindowEventsTest::makeWindow(int historyCapacity) {
    MainWindowDependencies machine = fakeMachine(log_, {QStringLiteral("10.77.1.1")});
    // This closure and the three after it capture the test object, not values: a test can change
    // the export path or move a clock after the window is made, and the window sees the change at
    // its next call.
    machine.events.chooseHistoryFile = [this](QWidget*, const QString&) { return ExportChoice{exportPath_, exportType_}; };
    machine.events.makeNotifier = [this] { return std::make_unique<RecordingNotifier>(notices_); };
    machine.events.clock = [this] { return clockMs_; };
    machine.events.now = [this] { return kStart.addSecs(secondsIn_); };
    // The failure table depends on both numbers: 300 ms is the "0.3 s" in the message about a
    // killed command, and two waiting events decide how many of a burst of five are dropped.
    machine.events.commandLimits = {.timeLimitMs = 300, .mostWaiting = 2};
    machine.events.historyCapacity = historyCapacity;
    window_ = std::make_unique<MainWindow>(machine);
    ui_.emplace(*window_);
    window_->show();
}

void WindowEventsTest::apply(const QString& ip, const QString& host, int protocol, const QString& extra) {
    // Time moves on before the row is made, so the row's last-seen time and the window's "now"
    // agree, and two calls never share a time.
    ++secondsIn_;
    window_->table().apply(heard(ip, host, QString(), extra, protocol, kStart.addSecs(secondsIn_).toMSecsSinceEpoch()));
}

QStringList WindowEventsTest::shownHistory(int column) const {
    // Reads the model behind the view, so the result is what the filter lets through, in the order
    // shown, and not the whole history. Tests that have not shown the pane call this too, so
    // view() must give a view for a hidden pane.
    const QAbstractItemModel* model = window_->events().pane().view()->model();
    QStringList texts;
    for (int row = 0; row < model->rowCount(); ++row) texts << model->index(row, column).data().toString();
    return texts;
}

QString WindowEventsTest::writeScript(const char* name, const QByteArray& body) {
    const QString path = files_.filePath(QString::fromLatin1(name));
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) return {};
    // The file is closed when `script` goes out of scope, before the caller gets to run it. Linux
    // refuses to execute a file that is still open for writing.
    script.write("#!/bin/sh\n" + body + "\n");
    script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

void WindowEventsTest::historyKeepsTheLatestAndSaysHowManyWereDropped_data() {
    QTest::addColumn<int>("rowsPerTurn");
    QTest::newRow("a turn each") << 1;
    // Fourteen rows before the event loop turns, with a bound of ten: rows are over the bound
    // before any of them could have been shown.
    QTest::newRow("a burst larger than the bound in one turn") << 14;
}

void WindowEventsTest::historyKeepsTheLatestAndSaysHowManyWereDropped() {
    QFETCH(int, rowsPerTurn);
    makeWindow(10);
    EventHistory& history = window_->events().history();
    // Checks the model's signals and indexes at each change and reports a breach as a test
    // failure. It is attached before the first row, so the inserts and the drops at the bound are
    // both watched.
    QAbstractItemModelTester tester(&history, QAbstractItemModelTester::FailureReportingMode::QtTest);
    for (int device = 1; device <= 14; ++device) {
        apply(QStringLiteral("10.0.0.%1").arg(device), QStringLiteral("Node %1").arg(device));
        // With 1 the loop turns after each device; with 14 the remainder is zero only at the last
        // device, so all fourteen wait for one turn.
        if (device % rowsPerTurn == 0) QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    QCOMPARE(history.rowCount(), 10);
    // 14 events less the 10 kept leaves 4 dropped. They are the oldest, devices 1 to 4, so the
    // first row shown is device 5.
    QCOMPARE(history.dropped(), 4);
    QCOMPARE(shownHistory().first(), QStringLiteral("10.0.0.5"));
    QCOMPARE(shownHistory().last(), QStringLiteral("10.0.0.14"));
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("HistoryCount"))->text(),
             QStringLiteral("10 events, 4 older ones dropped (the latest 10 are kept)"));
}

void WindowEventsTest::historyIsFilteredAsTheList() {
    makeWindow();
    apply("10.0.0.1", "Amp Left");
    apply("10.0.0.2", "Stage Box", Protocol::Tavelorn);
    apply("10.0.0.1", "Amp Left, renamed");
    apply("10.0.0.3", "amp right");
    QCoreApplication::processEvents();
    // "amp" finds host names whatever their case, and both events of the renamed device.
    // "tavelorn" occurs in no host name, so it can match by the protocol's name alone.
    for (const auto& [filter, expected] : {std::pair{"amp", QStringList{"10.0.0.1", "10.0.0.1", "10.0.0.3"}},
                                           std::pair{"tavelorn", QStringList{"10.0.0.2"}},
                                           std::pair{"", QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.1", "10.0.0.3"}}}) {
        ui_->filterEdit->setText(QString::fromLatin1(filter));
        QCOMPARE(shownHistory(), expected);
    }
    QCOMPARE(shownHistory(EventHistory::EventColumn), (QStringList{"added", "added", "updated", "added"}));
    // Row 2 is the third event, the rename. This check and the one before it need all four events
    // showing, which the last pass of the loop leaves.
    QCOMPARE(shownHistory(EventHistory::ChangedColumn)[2], QStringLiteral("Host name: Amp Left \u2192 Amp Left, renamed"));
}

void WindowEventsTest::ctrlHShowsThePaneBelowTheListAndDoubleClickSelectsTheRow() {
    makeWindow();
    window_->activateWindow();
    // A shortcut is acted on in the active window, so the key click below would be lost if it came
    // before the window is active.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    HistoryPane& pane = window_->events().pane();
    const QRect listBefore = ui_->deviceList->geometry();
    const int heightBefore = window_->height();
    QVERIFY(!pane.isVisible());
    // View > History names its key.
    auto* viewMenu = window_->findChild<QToolButton*>(QStringLiteral("ViewMenu"))->menu();
    QCOMPARE(viewMenu->actions().value(0)->text(), QStringLiteral("History"));
    QCOMPARE(viewMenu->actions().value(0)->shortcut(), QKeySequence(QStringLiteral("Ctrl+H")));
    QTest::keyClick(window_.get(), Qt::Key_H, Qt::ControlModifier);
    QVERIFY(pane.isVisible());
    QVERIFY(pane.toggleAction()->isChecked());
    // The window grows by exactly the height of the pane. That is what lets the list keep its
    // geometry, which the next check compares.
    QCOMPARE(window_->height(), heightBefore + pane.paneHeight());
    QCOMPARE(ui_->deviceList->geometry(), listBefore);
    QVERIFY(pane.geometry().top() > ui_->hintLabel->geometry().bottom());

    for (int device = 1; device <= 5; ++device) apply(QStringLiteral("10.0.0.%1").arg(device), QStringLiteral("Node %1").arg(device));
    apply("10.0.0.3", "Node 3", Protocol::ArtNet, "Firm: 2");  // an update of the row chosen below
    ui_->deviceList->sortByColumn(DeviceTable::IPColumn, Qt::DescendingOrder);
    QCoreApplication::processEvents();
    QTreeView* view = pane.view();
    // Rows count from 0: the five additions are rows 0 to 4, and the update of Node 3 is row 5.
    // The table has five rows, so none is numbered 5, and a double click that passed on the
    // history's row number could not select the device.
    const int updateOfNode3 = 5;
    QCOMPARE(view->model()->index(updateOfNode3, EventHistory::EventColumn).data().toString(), QStringLiteral("updated"));
    // visualRect() gives a place in the viewport, and the mouse events below must land inside it,
    // so the row is scrolled into view first.
    view->scrollTo(view->model()->index(updateOfNode3, 0));
    const QRect cell = view->visualRect(view->model()->index(updateOfNode3, EventHistory::HostNameColumn));
    // The plain click makes this cell the pressed one, as the first half of a real double click
    // does. An item view takes a double click on a cell that was not pressed before as just
    // another press.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
    // Both sides are row numbers of the table, not of the sorted list, so the comparison holds
    // whatever the sort order is.
    QCOMPARE(window_->selectedRow(), window_->table().findRowByIP("10.0.0.3"));

    QTest::keyClick(window_.get(), Qt::Key_H, Qt::ControlModifier);
    QVERIFY(!pane.isVisible());
    QCOMPARE(window_->height(), heightBefore);
    // Its place comes back as it was saved.
    pane.setPaneHeight(150);
    // Saved while hidden and 150 high. Both are then changed, to shown and 100, so restoreState()
    // must bring back each of them for the two checks to pass.
    const QByteArray state = pane.saveState();
    pane.setShown(true);
    pane.setPaneHeight(100);
    QVERIFY(pane.restoreState(state));
    QVERIFY(!pane.isShown());
    QCOMPARE(pane.paneHeight(), 150);
}

void WindowEventsTest::thePaneIsMadeWhenFirstShownWithTheEventsHeardBefore() {
    makeWindow();
    apply("10.0.0.1", "Amp Left");
    apply("10.0.0.2", "Stage Box");
    QCoreApplication::processEvents();
    // Asked through findChild and not through pane().view(), which has to give a view even for a
    // pane that was not shown and so would defeat the check.
    QVERIFY(!window_->findChild<QTreeView*>(QStringLiteral("HistoryView")));
    QTest::keyClick(window_.get(), Qt::Key_H, Qt::ControlModifier);
    QVERIFY(window_->findChild<QTreeView*>(QStringLiteral("HistoryView"))->isVisible());
    QCOMPARE(shownHistory(), (QStringList{"10.0.0.1", "10.0.0.2"}));
    QCOMPARE(window_->findChild<QLabel*>(QStringLiteral("HistoryCount"))->text(), QStringLiteral("2 events"));
    // The command's button, added before the bar was made, sits between Export... and Hide.
    const auto left = [this](const char* name) { return window_->findChild<QPushButton*>(QString::fromLatin1(name))->x(); };
    QVERIFY(window_->findChild<QPushButton*>(QStringLiteral("OnEventCommand"))->isVisible());
    QVERIFY(left("HistoryExport") < left("OnEventCommand"));
    QVERIFY(left("OnEventCommand") < left("HistoryHide"));
}

void WindowEventsTest::exportIsWhatWatchWritesForTheSameChanges() {
    makeWindow();
    DeviceTable& table = window_->table();
    // The command-line scanner's watch of the same table, on the same clock.
    TableWatch::Sources sources;
    // A row with a negative protocol number has none of its own and is counted under the protocol
    // chosen in the window.
    sources.protocolOf = [this](const DeviceRow& row) { return row.protocol >= 0 ? row.protocol : window_->protocolIndex(); };
    sources.interfaceOf = [](const DeviceRow& row) { return row.interfaceAddress; };
    sources.now = [this] { return kStart.addSecs(secondsIn_); };
    QByteArray watchLines;
    TableWatch watch(table, sources, [&watchLines](const DeviceChange& change) { watchLines += eventLine(change); });
    // Rows that are heard again without a change reach the watch by this signal. The devices that
    // answer in each round below do just that, and they must not count as silent.
    connect(&table, &DeviceTable::rowConfirmed, &watch, &TableWatch::rowHeard);

    // The host name starts with "=", which a spreadsheet would take for a formula. The JSON lines
    // carry it as it is, while the CSV check expects an apostrophe before it.
    apply("10.0.0.1", "=cmd|' /C calc'!A0");
    // A quote, a line break, a letter outside ASCII and the Unicode line separator: each can upset
    // the quoting or the line structure of one of the two export formats.
    apply("10.0.0.2", "Stage \"B\"\n\u00c5\u2028", Protocol::Tavelorn, "Firm: 1");
    apply("10.0.0.2", "Stage \"B\"\n\u00c5\u2028", Protocol::Tavelorn, "Firm: 2");
    apply("10.0.0.3", "Quiet");
    // Devices 1 and 2 answer in all four rounds and "Quiet" in none, which makes it gone. The
    // second is added before both round starts, so the window and the watch date what they find
    // alike.
    for (int round = 0; round < 4; ++round) {
        ++secondsIn_;
        window_->discoverAgain();
        watch.startRound();
        apply("10.0.0.1", "=cmd|' /C calc'!A0");
        apply("10.0.0.2", "Stage \"B\"\n\u00c5\u2028", Protocol::Tavelorn, "Firm: 2");
    }
    apply("10.0.0.3", "Quiet");  // back
    table.deleteRow(table.findRowByIP("10.0.0.1"));
    QCoreApplication::processEvents();
    // These checks make sure that the four kinds did occur. Without them the comparison of the
    // files could pass on a history of additions alone.
    QVERIFY(watchLines.contains("\"event\":\"gone\"") && watchLines.contains("\"event\":\"back\""));
    QVERIFY(watchLines.contains("\"event\":\"updated\"") && watchLines.contains("\"event\":\"removed\""));

    // The path has no suffix; the export adds .jsonl or .csv by the chosen type, and the files are
    // opened under those names.
    exportPath_ = files_.filePath(QStringLiteral("history"));
    exportType_ = QString::fromLatin1(kJsonLinesExportType);
    window_->events().pane().setShown(true);
    window_->findChild<QPushButton*>(QStringLiteral("HistoryExport"))->click();
    QFile jsonLines(exportPath_ + QStringLiteral(".jsonl"));
    QVERIFY(jsonLines.open(QIODevice::ReadOnly));
    // Compared byte for byte, so the order of the events, their times and the escaping must all
    // agree with the watch.
    QCOMPARE(jsonLines.readAll(), watchLines);

    exportType_ = QString::fromLatin1(kCsvExportType);
    window_->findChild<QPushButton*>(QStringLiteral("HistoryExport"))->click();
    QFile csv(exportPath_ + QStringLiteral(".csv"));
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QString fault;
    const std::vector<QStringList> records = parseStrictCsv(QString::fromUtf8(csv.readAll()), fault);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // One record per JSON line, and one more for the header. This counts right because a line
    // break inside a host name is escaped in JSON and does not show up as a '\n' byte.
    QCOMPARE(records.size(), std::size_t(watchLines.count('\n') + 1));
    QCOMPARE(records[0], (QStringList{"Time", "Event", "Protocol", "IP", "Host name", "MAC Address", "Extra Info",
                                       "Changed", "Site", "Interface", "Last seen"}));
    QCOMPARE(records[1], (QStringList{"2027-01-01T18:00:01.125Z", "added", "Art-Net DMX", "10.0.0.1",
                                       "'=cmd|' /C calc'!A0", "", "", "", "", "10.77.1.1", "2027-01-01T18:00:01.125Z"}));
    // Record 0 is the header, 1 and 2 are the additions, so 3 is the change from "Firm: 1" to
    // "Firm: 2". Field 7 is the Changed column.
    QCOMPARE(records[3][7], QStringLiteral("Extra Info: Firm: 1 \u2192 Firm: 2"));
}

void WindowEventsTest::noticesGatherABurstAndComeTenSecondsApart() {
    makeWindow();
    ui_->keepDiscoveringBox->setChecked(true);
    const auto roundsUntilGone = [this] {
        // Four rounds in which no device is heard are enough for all of them to count as gone.
        for (int round = 0; round < 4; ++round) window_->discoverAgain();
    };
    for (int device = 1; device <= 12; ++device) apply(QStringLiteral("10.0.0.%1").arg(device), QStringLiteral("Box %1").arg(device));
    roundsUntilGone();
    window_->events().notices().flush();
    QCOMPARE(notices_.size(), std::size_t(0));  // off by default

    window_->findChild<QCheckBox*>(QStringLiteral("Notifications"))->setChecked(true);
    // Table rows count from 0, so devices 1 to 12 are rows 0 to 11. Confirming a row that was gone
    // makes it back, and the twelve events must come out as one notice.
    for (int device = 1; device <= 12; ++device) window_->table().confirmRow(device - 1);  // all back
    window_->events().notices().flush();
    QCOMPARE(notices_.size(), std::size_t(1));
    QCOMPARE(notices_[0].summary, QStringLiteral("12 devices back"));

    // The first notice went out at 100,000 on the clock. At 103,000 the next one is held back and
    // kept; at 110,000, exactly ten seconds after the first, it goes out, so the limit itself
    // counts as long enough.
    clockMs_ += 3'000;
    roundsUntilGone();
    window_->events().notices().flush();
    QCOMPARE(notices_.size(), std::size_t(1));  // within ten seconds of the last: it waits
    QVERIFY(window_->events().notices().hasWaiting());
    clockMs_ += 7'000;
    window_->events().notices().flush();
    QCOMPARE(notices_.size(), std::size_t(2));
    QCOMPARE(notices_[1].summary, QStringLiteral("12 devices gone"));
    // The devices are ordered as text, which puts Box 10 to Box 12 before Box 2. Eight are named,
    // and the other 12 - 8 = 4 are only counted.
    QCOMPARE(notices_[1].body, QStringLiteral("12 devices gone: Box 1 (10.0.0.1), Box 10 (10.0.0.10), Box 11 (10.0.0.11), "
                                              "Box 12 (10.0.0.12), Box 2 (10.0.0.2), Box 3 (10.0.0.3), Box 4 (10.0.0.4), "
                                              "Box 5 (10.0.0.5) and 4 more"));
}

void WindowEventsTest::noticesFollowTheInventory() {
    makeWindow();
    const QString inventory = files_.filePath(QStringLiteral("stage.json"));
    QFile file(inventory);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(R"({"protocol": {"index": 6, "label": "Art-Net DMX"}, "devices": [
        {"ip": "10.0.0.1", "hostName": "Box 1", "macAddress": ""},
        {"ip": "10.0.0.2", "hostName": "Box 2", "macAddress": ""}]})");
    // Closing writes out what QFile still buffers; the window reads the file by its name further
    // down.
    file.close();
    apply("10.0.0.1", "Box 1");
    apply("10.0.0.2", "Box 2");
    QVERIFY(window_->openInventoryFile(inventory));
    InventoryWatch& watch = window_->inventoryWatch();
    watch.settle();
    // Switched on once the inventory is open and settled. The notice checked below holds just the
    // two changes made after this line.
    window_->findChild<QCheckBox*>(QStringLiteral("Notifications"))->setChecked(true);

    apply("10.0.0.3", "Box 3");
    window_->table().deleteRow(window_->table().findRowByIP("10.0.0.2"));
    watch.check();
    window_->events().notices().flush();
    QCOMPARE(notices_.size(), std::size_t(1));
    // One line for each kind of change, the gone devices first. With two kinds the summary cannot
    // name one of them, so it counts both together: 1 + 1 = 2 devices changed.
    QCOMPARE(notices_[0].body, QStringLiteral("1 device gone: Box 2 (10.0.0.2)\n1 device not in the inventory: Box 3 (10.0.0.3)"));
    QCOMPARE(notices_[0].summary, QStringLiteral("2 devices changed"));

    // A full ten seconds since the first notice, so the next flush() may send again.
    clockMs_ += 10'000;
    apply("10.0.0.2", "Box 2");
    watch.check();
    window_->events().notices().flush();
    QCOMPARE(notices_.size(), std::size_t(2));
    QCOMPARE(notices_[1].body, QStringLiteral("1 device back: Box 2 (10.0.0.2)"));
}

void WindowEventsTest::onEventCommandGetsEachEventOnItsInput() {
    makeWindow();
    const QString received = files_.filePath(QStringLiteral("received"));
    // The argument has a space and a quote: it reaches the program as one argument, no shell between.
    const QString script = writeScript("append-input", "cat >> \"$1\"; echo \"$#\" >> \"$1\"");
    WindowEvents& events = window_->events();
    events.setEventCommand(QStringLiteral("\"%1\" \"%2 it's\"").arg(script, received));
    QByteArray expected;
    TableWatch::Sources sources;
    sources.protocolOf = [](const DeviceRow& row) { return row.protocol; };
    sources.interfaceOf = [](const DeviceRow& row) { return row.interfaceAddress; };
    sources.now = [this] { return kStart.addSecs(secondsIn_); };
    // The "1" is the argument count that the script writes after each event. A path split at its
    // space would give another number and another file.
    TableWatch watch(window_->table(), sources, [&expected](const DeviceChange& change) { expected += eventLine(change) + "1\n"; });
    // Both host names hold characters that a shell would act on. They must arrive as plain text on
    // the input, exactly as eventLine() writes them.
    apply("10.0.0.1", "One; rm -rf ~");
    apply("10.0.0.2", "$(two)");
    // The command runs beside the window: right after the second event it is still at work. The
    // wait below turns the event loop until both runs have ended.
    QVERIFY(events.command()->busy());
    QTRY_VERIFY_WITH_TIMEOUT(!events.command()->busy(), 10'000);
    QFile file(received + QStringLiteral(" it's"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), expected);
    QCOMPARE(events.notice(), QString());
}

void WindowEventsTest::onEventCommandFailuresAreSaidAndTheScanGoesOn_data() {
    QTest::addColumn<QByteArray>("script");  // empty: a program that does not exist
    QTest::addColumn<int>("events");
    QTest::addColumn<QString>("said");
    QTest::newRow("cannot start") << QByteArray() << 1 << "could not be started:";
    QTest::newRow("non-zero exit") << QByteArray("exit 3") << 1 << "exited with status 3";
    // exec replaces the shell by sleep, so the kill at the limit hits sleep itself and no child is
    // left running for 30 seconds.
    QTest::newRow("hangs: killed at the limit") << QByteArray("exec sleep 30") << 1 << "was killed after 0.3 s";
    // Each run takes 0.2 s and so stays under the 0.3 s limit. Of five events at once, one runs
    // and two wait, which leaves 5 - 1 - 2 = 2 dropped.
    QTest::newRow("busy: the queue's bound") << QByteArray("sleep 0.2") << 5 << "was still busy: 2 events dropped";
}

void WindowEventsTest::onEventCommandFailuresAreSaidAndTheScanGoesOn() {
    QFETCH(QByteArray, script);
    QFETCH(int, events);
    QFETCH(QString, said);
    makeWindow();
    WindowEvents& windowEvents = window_->events();
    const QString program = script.isEmpty() ? files_.filePath(QStringLiteral("no-such-program")) : writeScript("failing", script);
    // The quotes keep the path one word, whatever the temporary folder is called.
    windowEvents.setEventCommand(u'"' + program + u'"');
    for (int device = 1; device <= events; ++device) apply(QStringLiteral("10.0.0.%1").arg(device), QStringLiteral("Node"));
    QTRY_VERIFY_WITH_TIMEOUT(!windowEvents.command()->busy(), 10'000);
    QVERIFY2(windowEvents.notice().contains(said), qPrintable(windowEvents.notice()));
    QVERIFY(ui_->hintLabel->text().contains(said));
    // The scan went on: every row is listed and in the history.
    QCOMPARE(window_->table().count(), events);
    QCoreApplication::processEvents();
    QCOMPARE(windowEvents.history().rowCount(), events);
}

#include "WindowEventsTest.moc"
LUMIVESTA_GUI_TEST_MAIN(WindowEventsTest)
