// The main window's row actions: the double click and the popup entries act on
// the selected row of the list with the protocol of the latest scan.

#include "GuiSupport.h"

#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "tests/support/RecordingPlatform.h"
#include "ui/EditableComboBox.h"
#include "ui/MainWindow.h"

#include <QAction>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <string>
#include <vector>

using Log = std::vector<std::string>;

// Drives a real main window through clicks, keys and popup entries, and reads the effect from a
// recording platform rather than from launched programs. The set-up swaps that platform into the
// window's dependencies and keeps a plain pointer to it, then fills the list with three rows that
// every test uses. The helpers select or double click a row, and the log of platform calls is
// taken and emptied after each step, so each comparison covers just the actions since the last
// one.
class RowActionsWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void doubleClickActsOnTheClickedRowWithTheScannedProtocol();
    void popupEntriesActOnTheSelectedRow();
    void withoutASelectionNothingHappens();
    void aLaunchThatCannotStartIsSaidInTheWindow();

private:
    void doubleClickRow(int row);
    void selectRow(int row);
    Log takeLog();

    // Members are destroyed in reverse order, so the log outlives the window built with it, and
    // the controls go before the window whose widgets they refer to.
    ScanLog log_;
    // Not owned here: it points into the object that the factory in init() gives away, and stays
    // null until the factory has been called.
    RecordingPlatform* platform_ = nullptr;
    std::unique_ptr<MainWindow> window_;
    std::optional<Controls> ui_;
};

void RowActionsWindowTest::init() {
    MainWindowDependencies machine = fakeMachine(log_, {QStringLiteral("10.20.0.7")});
    // The factory hands over ownership, so the plain pointer has to be taken before the return.
    machine.makePlatform = [this] {
        auto platform = std::make_unique<RecordingPlatform>();
        platform_ = platform.get();
        return platform;
    };
    window_ = std::make_unique<MainWindow>(machine);
    ui_.emplace(*window_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    DeviceTable& table = window_->table();
    // The cells differ on purpose: the second row has no MAC, and the third has no last cell but
    // carries a stream address in its third.
    table.addRow("10.0.0.9", "deck", "02-11-22-33-44-55", "Firm:01.02");
    table.addRow("10.0.0.10", "Camera 1", "", "STUDIO-PC ");
    table.addRow("10.0.0.2", "amp", "Stream 239.192.1.10 L24", "");
    QCOMPARE(table.rowAt(1).ip, QStringLiteral("10.0.0.2"));
}

void RowActionsWindowTest::cleanup() {
    // The controls refer to widgets of the window, so they are dropped before it.
    ui_.reset();
    window_.reset();
    platform_ = nullptr;
}

void RowActionsWindowTest::doubleClickRow(int row) {
    QTreeView* list = ui_->deviceList;
    // visualRect() answers in viewport coordinates, which is why the mouse events go to the
    // viewport and not to the list itself.
    const QPoint centre = list->visualRect(list->model()->index(row, 1)).center();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, centre);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, centre);
}

void RowActionsWindowTest::selectRow(int row) {
    QTreeView* list = ui_->deviceList;
    // Goes through the selection model without mouse events, so nothing but the selection changes;
    // ClearAndSelect drops the row selected before.
    list->selectionModel()->select(list->model()->index(row, 0),
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// Empties the log while returning it; without that, a later comparison would also see the earlier
// entries.
Log RowActionsWindowTest::takeLog() { return std::exchange(platform_->log, {}); }

void RowActionsWindowTest::doubleClickActsOnTheClickedRowWithTheScannedProtocol() {
    QCOMPARE(window_->protocolIndex(), Protocol::IPAudioModule);
    doubleClickRow(2);
    QCOMPARE(takeLog(), Log{"open http://10.0.0.9"});

    // Choosing an entry is followed by a press of the button, since the action follows the
    // protocol of the scan. The rows from init() have to survive that press.
    ui_->protocolSelector->setCurrentIndex(Protocol::NDI);
    QTest::mouseClick(ui_->discoverButton, Qt::LeftButton);
    QCOMPARE(window_->protocolIndex(), Protocol::NDI);
    doubleClickRow(0);
    QCOMPARE(takeLog(), Log{"start MediaPlayer ndi://Camera 1/"});

    ui_->protocolSelector->setCurrentIndex(Protocol::LiveWire);
    QTest::mouseClick(ui_->discoverButton, Qt::LeftButton);
    doubleClickRow(1);
    QCOMPARE(takeLog(), (Log{"start MediaPlayer rtp://239.192.1.10", "open http://10.0.0.2"}));
}

void RowActionsWindowTest::popupEntriesActOnTheSelectedRow() {
    selectRow(2);
    ui_->copyHostNameAction->trigger();
    ui_->copyMacAction->trigger();
    ui_->copyExtraInfoAction->trigger();
    ui_->goToUpdateAction->trigger();
    QCOMPARE(takeLog(), (Log{"clipboard:deck", "clipboard:02-11-22-33-44-55", "clipboard:Firm:01.02",
                             "open http://10.0.0.9/update"}));

    // The two open entries do what a double click does without and with Shift.
    ui_->openRowAction->trigger();
    ui_->openSshConsoleAction->trigger();
    QCOMPARE(takeLog(), (Log{"open http://10.0.0.9", "ssh 10.0.0.9"}));

    selectRow(0);
    ui_->copyMacAction->trigger();
    // Row 0 has no MAC: the entry still writes to the clipboard, with an empty text.
    QCOMPARE(takeLog(), Log{"clipboard:"});
}

void RowActionsWindowTest::withoutASelectionNothingHappens() {
    QCOMPARE(window_->selectedRow(), -1);
    for (QAction* entry : {ui_->copyHostNameAction, ui_->copyMacAction, ui_->copyExtraInfoAction, ui_->goToUpdateAction,
                           ui_->openRowAction, ui_->openSshConsoleAction})
        entry->trigger();
    // The direct call covers the path that doesn't go through a popup entry.
    window_->openSelectedRow();
    QCOMPARE(takeLog(), Log{});
}

// No browser, terminal or media program: the double click, Enter and "Go to
// /update" each say in the window what could not be started and why.
void RowActionsWindowTest::aLaunchThatCannotStartIsSaidInTheWindow() {
    // The names match the first word of the log entries. A failing call leaves no entry, which the
    // empty log at the end confirms.
    platform_->failing = {"open", "ssh"};
    platform_->failure = QStringLiteral("no browser is installed");
    // The hook is installed before the action, because a modal box can hold up the action until it
    // is closed. The last wait lets the box disappear before the next action sends its events.
    const auto expectBox = [](const std::function<void()>& act, const QString& text) {
        Box box;
        auto hook = recordAndCloseBox(box);
        act();
        QTRY_VERIFY(hook->seen);
        QCOMPARE(box.text, text);
        QCOMPARE(box.icon, QMessageBox::Critical);
        QTRY_VERIFY(!aMessageBoxIsOpen());
    };
    expectBox([this] { doubleClickRow(2); }, QStringLiteral("Could not open http://10.0.0.9: no browser is installed."));
    // Enter needs no new selection: the double click before it left row 2 selected.
    expectBox([this] { QTest::keyClick(ui_->deviceList, Qt::Key_Return); },
              QStringLiteral("Could not open http://10.0.0.9: no browser is installed."));
    // Shift is set both in the fake platform and in the key event, and turns the open into an ssh
    // console.
    platform_->shift = true;
    expectBox([this] { QTest::keyClick(ui_->deviceList, Qt::Key_Return, Qt::ShiftModifier); },
              QStringLiteral("Could not open an ssh console to 10.0.0.9: no browser is installed."));
    platform_->shift = false;
    expectBox([this] { ui_->goToUpdateAction->trigger(); },
              QStringLiteral("Could not open http://10.0.0.9/update: no browser is installed."));
    QCOMPARE(takeLog(), Log{});
    QVERIFY(window_->isVisible());
}

LUMIVESTA_GUI_TEST_MAIN(RowActionsWindowTest)
#include "RowActionsWindowTest.moc"
