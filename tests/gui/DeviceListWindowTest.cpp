// The main window with many devices: the filter box, sorting by a click on a
// heading, row actions on the row behind a sorted and filtered list, export of
// the list as shown, copying, the maker tooltip, the keyboard, and the status
// line's counts.

#include "GuiSupport.h"

#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "tests/support/Rfc4180.h"
#include "tests/support/RecordingPlatform.h"
#include "tests/support/VendorFixtures.h"
#include "ui/DeviceListProxy.h"
#include "ui/EditableComboBox.h"
#include "ui/MainWindow.h"
#include "ui/PlainText.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <string>
#include <vector>

using Log = std::vector<std::string>;

class DeviceListWindowTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void filterNarrowsTheListWhileTyping();
    void headingClicksSortAndReverse();
    void rowActionsReachTheTableRowBehindTheList();
    void aScatteredBurstKeepsTheSelectionAndTheGreyedRows();
    void exportWritesTheListAsShown_data();
    void exportWritesTheListAsShown();
    void exportCancelledWritesNothing();
    void exportWritesTheChosenTypeWithItsEnding_data();
    void exportWritesTheChosenTypeWithItsEnding();
    void exportNamesTheScanInForceAndTheChosenInterface();
    void exportedCsvKeepsSpreadsheetsFromTakingCellsForFormulas();
    void copyIPAndRowFromTheMenuAndCtrlC();
    void makerTooltipFromTheRegistry();
    void keyboard();
    void aQuietScanGetsAHint();

private:
    QStringList shownIPs() const;
    QPoint centreOfRow(int row) const;
    void clickHeading(int column);
    // Reading empties the log, so the next comparison sees only what happened since this one.
    Log takeLog() { return std::exchange(platform_->log, {}); }

    ScanLog log_;
    // Owned by the window; valid from the making of the platform in init() until cleanup() resets
    // the window.
    RecordingPlatform* platform_ = nullptr;
    // One directory for all the tests: files exported by one are still there in the next, so a
    // test that relies on a file being absent removes it first.
    QTemporaryDir files_;
    QString exportPath_;
    QString exportType_;  // the type chosen with the path; empty: none offered
    QString suggestedName_;
    std::unique_ptr<MainWindow> window_;
    std::optional<Controls> ui_;
};

void DeviceListWindowTest::init() {
    QVERIFY(files_.isValid());
    // The registry, in fixture lines, where the window reads it at start.
    for (const auto& [name, lines] : {std::pair{"oui.csv", fixtures::kVendorLargeBlocks},
                                      std::pair{"mam.csv", fixtures::kVendorMediumBlocks},
                                      std::pair{"oui36.csv", fixtures::kVendorSmallBlocks}}) {
        // Written anew before each test; opening for writing only truncates what is there.
        QFile file(files_.filePath(QString::fromLatin1(name)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines);
    }
    MainWindowDependencies machine = fakeMachine(log_, {QStringLiteral("10.20.0.7")});
    machine.makePlatform = [this] {
        auto platform = std::make_unique<RecordingPlatform>();
        // Taken before the platform is handed over to the window, as the unique_ptr is gone from
        // here afterwards.
        platform_ = platform.get();
        return platform;
    };
    // Answers in place of the file dialog without blocking, so an export is finished when the
    // click on its button returns. An empty path stands for a cancelled dialog.
    machine.chooseExportFile = [this](QWidget*, const QString& suggested) {
        suggestedName_ = suggested;
        return ExportChoice{exportPath_, exportType_};
    };
    machine.vendorRegistryDirectory = files_.path();
    window_ = std::make_unique<MainWindow>(machine);
    ui_.emplace(*window_);
    window_->show();
    window_->activateWindow();
    // Focus and shortcuts depend on the active window; without this wait
    // QApplication::focusWidget() could still be null.
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));

    DeviceTable& table = window_->table();
    table.addRow("10.0.0.9", "Stage Box 2", "00-d0-ef-00-00-02", "Firm:01.0a");
    table.addRow("10.0.0.10", "stage box 10", "70-b3-d5-a1-2f-ff", "Firm: 258, OEM: 255");
    table.addRow("10.0.0.100", "FOH Rack", "", "L24, \"main\"");
    table.addRow("192.168.1.2", "Amp Room", "02-00-00-00-00-01", "");
    table.addRow("10.0.1.1", "Monitor", "00-d0-ef-00-00-01", "");
}

void DeviceListWindowTest::cleanup() {
    // Goes first, as it refers to the window's widgets.
    ui_.reset();
    window_.reset();
    platform_ = nullptr;
}

// Reads the list's own model rather than the table, so the result is filtered and in the order
// shown.
QStringList DeviceListWindowTest::shownIPs() const {
    QStringList ips;
    const QAbstractItemModel* model = ui_->deviceList->model();
    for (int row = 0; row < model->rowCount(); ++row) ips << model->index(row, 0).data().toString();
    return ips;
}

// Takes a position in the list, not in the table, and gives viewport coordinates for the mouse
// events.
QPoint DeviceListWindowTest::centreOfRow(int row) const {
    QTreeView* list = ui_->deviceList;
    return list->visualRect(list->model()->index(row, 1)).center();
}

void DeviceListWindowTest::clickHeading(int column) {
    QHeaderView* header = ui_->deviceList->header();
    // The middle of the heading, since a press near its edge would start resizing the column
    // instead of sorting.
    const int x = header->sectionViewportPosition(column) + header->sectionSize(column) / 2;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
}

void DeviceListWindowTest::filterNarrowsTheListWhileTyping() {
    // The counts may follow added rows only after some turns of the event loop, so this waits.
    // After typing in the filter they have to be right at once, and the checks below do not wait.
    QTRY_VERIFY(ui_->statusLabel->text().endsWith(QStringLiteral("5 rows, 0 datagrams")));
    QTest::keyClick(window_.get(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), ui_->filterEdit);

    QTest::keyClicks(ui_->filterEdit, QStringLiteral("STAGE"));
    // Case is ignored, and with no heading clicked the order is that of the IP text, which puts
    // .10 before .9.
    QCOMPARE(shownIPs(), (QStringList{"10.0.0.10", "10.0.0.9"}));
    QVERIFY(ui_->statusLabel->text().endsWith(QStringLiteral("2 of 5 rows, 0 datagrams")));
    // The filter is now "STAGE box 1", which "stage box 10" contains and "Stage Box 2" does not.
    QTest::keyClicks(ui_->filterEdit, QStringLiteral(" box 1"));
    QCOMPARE(shownIPs(), QStringList{"10.0.0.10"});
    QVERIFY(ui_->statusLabel->text().endsWith(QStringLiteral("1 of 5 rows, 0 datagrams")));

    // A new device that matches shows at once; one that does not stays in the table only.
    window_->table().addRow("10.0.0.11", "Stage Box 11", "", "");
    window_->table().addRow("10.0.0.12", "Desk", "", "");
    QCOMPARE(shownIPs(), (QStringList{"10.0.0.10", "10.0.0.11"}));
    QTRY_VERIFY(ui_->statusLabel->text().endsWith(QStringLiteral("2 of 7 rows, 0 datagrams")));

    // Escape clears the filter.
    QTest::keyClick(ui_->filterEdit, Qt::Key_Escape);
    QCOMPARE(ui_->filterEdit->text(), QString());
    QCOMPARE(shownIPs().size(), 7);
    QVERIFY(ui_->statusLabel->text().endsWith(QStringLiteral("7 rows, 0 datagrams")));
}

void DeviceListWindowTest::headingClicksSortAndReverse() {
    // Until a heading is clicked, the designed order: IP text.
    const QStringList designed{"10.0.0.10", "10.0.0.100", "10.0.0.9", "10.0.1.1", "192.168.1.2"};
    QCOMPARE(shownIPs(), designed);
    // With -1 no heading carries the sort arrow.
    QCOMPARE(ui_->deviceList->header()->sortIndicatorSection(), -1);

    clickHeading(DeviceTable::IPColumn);
    // Now by number: 9, 10, 100.
    QCOMPARE(shownIPs(), (QStringList{"10.0.0.9", "10.0.0.10", "10.0.0.100", "10.0.1.1", "192.168.1.2"}));
    clickHeading(DeviceTable::IPColumn);
    QCOMPARE(shownIPs(), (QStringList{"192.168.1.2", "10.0.1.1", "10.0.0.100", "10.0.0.10", "10.0.0.9"}));
    // The third click on the same heading takes the sorting off instead of starting over with
    // ascending.
    clickHeading(DeviceTable::IPColumn);
    QCOMPARE(shownIPs(), designed);

    clickHeading(DeviceTable::MacAddressColumn);
    // The row without a MAC address comes last in ascending order.
    QCOMPARE(shownIPs(), (QStringList{"10.0.1.1", "10.0.0.9", "192.168.1.2", "10.0.0.10", "10.0.0.100"}));
    clickHeading(DeviceTable::MacAddressColumn);
    // An exact reversal, so the row without an address now comes first.
    QCOMPARE(shownIPs(), (QStringList{"10.0.0.100", "10.0.0.10", "192.168.1.2", "10.0.0.9", "10.0.1.1"}));

    // The table itself keeps its order.
    QCOMPARE(window_->table().rowAt(0).ip, QStringLiteral("10.0.0.10"));
}

void DeviceListWindowTest::rowActionsReachTheTableRowBehindTheList() {
    clickHeading(DeviceTable::IPColumn);
    clickHeading(DeviceTable::IPColumn);  // numeric, reversed
    ui_->filterEdit->setText(QStringLiteral("10.0."));
    QCOMPARE(shownIPs(), (QStringList{"10.0.1.1", "10.0.0.100", "10.0.0.10", "10.0.0.9"}));

    for (int row = 0; row < 4; ++row) {
        QTest::mouseClick(ui_->deviceList->viewport(), Qt::LeftButton, {}, centreOfRow(row));
        QCOMPARE(window_->table().rowAt(window_->selectedRow()).ip, shownIPs()[row]);
        QTest::mouseDClick(ui_->deviceList->viewport(), Qt::LeftButton, {}, centreOfRow(row));
        ui_->copyHostNameAction->trigger();
        ui_->goToUpdateAction->trigger();
        const QString ip = shownIPs()[row];
        const QString host = ui_->deviceList->model()->index(row, 1).data().toString();
        // The whole log is compared: the single click that selects must leave no entry, and the
        // double click exactly one.
        QCOMPARE(takeLog(), (Log{"open http://" + ip.toStdString(), "clipboard:" + host.toStdString(),
                                 "open http://" + ip.toStdString() + "/update"}));
    }
}

// A turn that brings rows all over the table (announced to the list as one
// layout change): the selected and current row stay on their device, the list
// is in the chosen order at once, and a gone row stays greyed.
void DeviceListWindowTest::aScatteredBurstKeepsTheSelectionAndTheGreyedRows() {
    DeviceTable& table = window_->table();
    DeviceRow silent{"10.0.0.50", "Quiet Stage", "", ""};
    const QDateTime now = QDateTime::currentDateTimeUtc();
    // Last heard a minute ago, before all four rounds that start below at 3, 2, 1 and 0 seconds
    // ago, so this row counts as gone. The other five have only just been added.
    silent.lastSeenMSecs = now.addSecs(-60).toMSecsSinceEpoch();
    table.addRow(silent);
    for (int round = 3; round >= 0; --round) table.startRound(now.addSecs(-round));
    clickHeading(DeviceTable::HostNameColumn);
    ui_->filterEdit->setText(QStringLiteral("stage"));
    // Host names sort without regard to case and with digits as numbers: Quiet Stage, Stage Box 2,
    // stage box 10.
    QCOMPARE(shownIPs(), (QStringList{"10.0.0.50", "10.0.0.9", "10.0.0.10"}));
    QTest::mouseClick(ui_->deviceList->viewport(), Qt::LeftButton, {}, centreOfRow(1));
    QCOMPARE(window_->table().rowAt(window_->selectedRow()).ip, QStringLiteral("10.0.0.9"));

    // All before the listed rows, each new one after another listed one: a
    // run of its own. Every other one is shown.
    const int runs = int(DeviceTable::kMostRunsAnnouncedApart) + 1;
    for (int i = 0; i <= runs; ++i) table.addRow(QStringLiteral("1.0.%1.1").arg(i), QStringLiteral("Wall %1").arg(i), "", "");
    table.holdInsertions();
    for (int i = 0; i < runs; ++i)
        table.addRow(QStringLiteral("1.0.%1.2").arg(i), (i % 2 ? QStringLiteral("Stage %1") : QStringLiteral("Desk %1")).arg(i), "", "");
    // Rows added since holdInsertions() reach the list together here; announced one by one, they
    // would not bring about the layout change this test is after.
    table.announceInsertions();

    // Worked out from the table, so it holds whatever the limit on runs is. Looking at host names
    // is enough, as no other cell here contains "stage".
    QStringList expected;
    for (int position = 0; position < table.count(); ++position)
        if (table.rowAt(position).hostName.contains(QStringLiteral("stage"), Qt::CaseInsensitive)) expected << table.rowAt(position).hostName;
    std::sort(expected.begin(), expected.end(), naturalLess);
    QStringList shownNames;
    const QAbstractItemModel* list = ui_->deviceList->model();
    for (int row = 0; row < list->rowCount(); ++row) shownNames << list->index(row, DeviceTable::HostNameColumn).data().toString();
    // Compared without waiting: the order has to be right as soon as the announcement returns.
    QCOMPARE(shownNames, expected);
    QCOMPARE(window_->table().rowAt(window_->selectedRow()).ip, QStringLiteral("10.0.0.9"));
    // The current row is tracked apart from the selection, so it is checked through the list's own
    // index as well.
    QCOMPARE(ui_->deviceList->currentIndex().siblingAtColumn(0).data().toString(), QStringLiteral("10.0.0.9"));
    // Compares both ways: the gone row must still be greyed, and no other row may have become so.
    for (int row = 0; row < list->rowCount(); ++row)
        QCOMPARE(list->index(row, 0).data(DeviceTable::GoneRole).toBool(), list->index(row, 0).data().toString() == "10.0.0.50");
    QTRY_VERIFY(ui_->statusLabel->text().contains(QStringLiteral("%1 of %2 rows").arg(expected.size()).arg(table.count())));
}

void DeviceListWindowTest::exportWritesTheListAsShown_data() {
    QTest::addColumn<QString>("fileName");
    // No type is chosen in these rows, so the ending of the name decides the format, in capitals
    // too.
    QTest::newRow("CSV") << "devices.csv";
    QTest::newRow("JSON") << "devices.json";
    QTest::newRow("JSON, capitals") << "DEVICES.JSON";
}

void DeviceListWindowTest::exportWritesTheListAsShown() {
    QFETCH(QString, fileName);
    clickHeading(DeviceTable::HostNameColumn);
    ui_->filterEdit->setText(QStringLiteral("10.0."));
    // FOH Rack, Monitor, Stage Box 2, stage box 10; Amp Room is filtered out.
    QCOMPARE(shownIPs(), (QStringList{"10.0.0.100", "10.0.1.1", "10.0.0.9", "10.0.0.10"}));

    exportPath_ = files_.filePath(fileName);
    QTest::mouseClick(ui_->exportButton, Qt::LeftButton);
    QFile file(exportPath_);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();

    std::vector<QStringList> rows;
    if (fileName.endsWith(QStringLiteral("csv"))) {
        QString fault;
        const std::vector<QStringList> records = parseStrictCsv(QString::fromUtf8(written), fault);
        QVERIFY2(fault.isEmpty(), qPrintable(fault));
        QCOMPARE(records.front(), (QStringList{"IP", "Host name", "MAC Address", "Extra Info", "Last seen", "Interface", "State"}));
        rows.assign(records.begin() + 1, records.end());
        // Leaves out "Last seen" and "Interface" and keeps "State", so both formats end up as the
        // same five cells: IP, host name, MAC address, extra info, state.
        for (QStringList& row : rows) row = row.mid(0, 4) << row[6];
    } else {
        QJsonParseError error;
        const QJsonObject root = QJsonDocument::fromJson(written, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(root["protocol"].toObject()["label"].toString(), QStringLiteral("IP Audio Module"));
        QCOMPARE(root["interface"].toString(), QStringLiteral("10.20.0.7"));
        for (const QJsonValue device : root["devices"].toArray())
            rows.push_back({device["ip"].toString(), device["hostName"].toString(), device["macAddress"].toString(),
                            device["extraInfo"].toString(), device["state"].toString()});
    }
    // Four of the five devices: the filter applies to the export as well.
    QCOMPARE(int(rows.size()), 4);
    // Row by row against the list, so the order in the file is checked along with the cells.
    for (int row = 0; row < 4; ++row) {
        const QAbstractItemModel* model = ui_->deviceList->model();
        for (int column = 0; column < 4; ++column)
            QCOMPARE(rows[std::size_t(row)][column], model->index(row, column).data().toString());
        QCOMPARE(rows[std::size_t(row)][4], QStringLiteral("present"));
    }
    // In CSV this cell is written as "L24, ""main""" and must come back whole, not split at the
    // comma.
    QCOMPARE(rows[0][3], QStringLiteral("L24, \"main\""));

    // Ctrl+S does the same.
    QVERIFY(QFile::remove(exportPath_));
    // The first file has just been removed, so one found now was written by the shortcut.
    QTest::keyClick(window_.get(), Qt::Key_S, Qt::ControlModifier);
    QVERIFY(QFile::exists(exportPath_));
}

// A device named like a formula is written with an apostrophe before it in
// CSV (a spreadsheet would run it); JSON carries it exactly.
void DeviceListWindowTest::exportedCsvKeepsSpreadsheetsFromTakingCellsForFormulas() {
    window_->table().addRow("10.0.2.1", "=HYPERLINK(\"http://x.invalid\",\"go\")", "", "+1-2");
    ui_->filterEdit->setText(QStringLiteral("10.0.2.1"));
    QCOMPARE(shownIPs(), QStringList{"10.0.2.1"});

    exportPath_ = files_.filePath(QStringLiteral("devices.csv"));
    QTest::mouseClick(ui_->exportButton, Qt::LeftButton);
    QFile csv(exportPath_);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QString fault;
    const std::vector<QStringList> records = parseStrictCsv(QString::fromUtf8(csv.readAll()), fault);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    // The heading line and the one device the filter lets through.
    QCOMPARE(int(records.size()), 2);
    // Both cells that begin like a formula, with '=' and with '+', get the apostrophe; the IP
    // address and the empty MAC address stay as they are.
    QCOMPARE(records[1].mid(0, 4), (QStringList{"10.0.2.1", "'=HYPERLINK(\"http://x.invalid\",\"go\")", "", "'+1-2"}));

    exportPath_ = files_.filePath(QStringLiteral("devices.json"));
    QTest::mouseClick(ui_->exportButton, Qt::LeftButton);
    QFile json(exportPath_);
    QVERIFY(json.open(QIODevice::ReadOnly));
    const QJsonObject device = QJsonDocument::fromJson(json.readAll()).object()["devices"].toArray().at(0).toObject();
    QCOMPARE(device["hostName"].toString(), QStringLiteral("=HYPERLINK(\"http://x.invalid\",\"go\")"));
    QCOMPARE(device["extraInfo"].toString(), QStringLiteral("+1-2"));
}

// The JSON header names the protocol of the scan in force (not the one merely
// chosen) and the interface chosen now, "0.0.0.0" for every interface.
void DeviceListWindowTest::exportNamesTheScanInForceAndTheChosenInterface() {
    exportPath_ = files_.filePath(QStringLiteral("devices.json"));
    // Exports again to the same path and returns the root without its devices.
    auto exportedHeader = [this] {
        QTest::mouseClick(ui_->exportButton, Qt::LeftButton);
        QFile json(exportPath_);
        // The label and interface checks fail on an empty object. The index check alone would not,
        // as a missing number reads as 0.
        if (!json.open(QIODevice::ReadOnly)) return QJsonObject();
        QJsonObject root = QJsonDocument::fromJson(json.readAll()).object();
        root.remove(QStringLiteral("devices"));
        return root;
    };
    // Only chosen, not started: the header must go on naming protocol 0, whose scan is still in
    // force.
    ui_->protocolSelector->setCurrentIndex(Protocol::ArtNet);
    ui_->interfaceSelector->setCurrentIndex(0);
    QJsonObject header = exportedHeader();
    QCOMPARE(header["protocol"].toObject()["index"].toInt(), 0);
    QCOMPARE(header["protocol"].toObject()["label"].toString(), QStringLiteral("IP Audio Module"));
    QCOMPARE(header["interface"].toString(), QStringLiteral("0.0.0.0"));

    QTest::mouseClick(ui_->discoverButton, Qt::LeftButton);
    // Changed after the scan was started, and still the one the header names.
    ui_->interfaceSelector->setCurrentIndex(1);
    header = exportedHeader();
    QCOMPARE(header["protocol"].toObject()["index"].toInt(), int(Protocol::ArtNet));
    QCOMPARE(header["protocol"].toObject()["label"].toString(), QStringLiteral("Art-Net DMX"));
    QCOMPARE(header["interface"].toString(), QStringLiteral("10.20.0.7"));
}

// The type chosen in the dialog decides what is written, and a name without
// that type's ending gets it; the dialog suggests the protocol and the day.
void DeviceListWindowTest::exportWritesTheChosenTypeWithItsEnding_data() {
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("written");
    QTest::newRow("JSON, no ending") << kJsonExportType << "devices" << "devices.json";
    QTest::newRow("CSV, no ending") << kCsvExportType << "devices" << "devices.csv";
    // The ending is recognised whatever its case and kept as typed.
    QTest::newRow("JSON, its ending") << kJsonExportType << "devices.JSON" << "devices.JSON";
    // The other type's ending counts as part of the name, so the right one is added after it.
    QTest::newRow("JSON, the other ending") << kJsonExportType << "devices.csv" << "devices.csv.json";
    QTest::newRow("CSV, the other ending") << kCsvExportType << "devices.json" << "devices.json.csv";
    // With no type and no ending the export falls back to CSV. As the last row it also leaves
    // exportType_ empty for the tests that follow; init() does not reset it, and a type left over
    // would decide their format.
    QTest::newRow("none offered, no ending") << "" << "devices" << "devices.csv";
}

void DeviceListWindowTest::exportWritesTheChosenTypeWithItsEnding() {
    QFETCH(QString, type);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    exportPath_ = files_.filePath(typed);
    exportType_ = type;
    // Earlier rows leave their files behind: "CSV, no ending" writes devices.csv, which the row
    // that types devices.csv with the JSON type expects not to find.
    QFile::remove(exportPath_);
    QFile::remove(files_.filePath(written));
    QTest::mouseClick(ui_->exportButton, Qt::LeftButton);
    // The suggestion ends in .csv whichever type is chosen afterwards.
    QCOMPARE(suggestedName_, QStringLiteral("IP Audio Module %1.csv").arg(QDate::currentDate().toString(Qt::ISODate)));
    if (typed != written) QVERIFY2(!QFile::exists(exportPath_), "written without the type's ending");
    QFile file(files_.filePath(written));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QByteArray contents = file.readAll();
    QJsonParseError error;
    const QJsonDocument json = QJsonDocument::fromJson(contents, &error);
    if (type == QLatin1String(kJsonExportType)) {
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(json.object()["devices"].toArray().size(), 5);
    } else {
        QVERIFY(contents.startsWith("IP,Host name,MAC Address,Extra Info"));
        // One line end after the heading line and one after each of the five devices, the last
        // included.
        QCOMPARE(contents.count("\r\n"), 6);
    }
}

void DeviceListWindowTest::exportCancelledWritesNothing() {
    // The registry files and earlier exports are in here too, so the listings are compared rather
    // than a count.
    const QStringList before = QDir(files_.path()).entryList(QDir::Files);
    exportPath_.clear();
    QTest::mouseClick(ui_->exportButton, Qt::LeftButton);
    QCOMPARE(QDir(files_.path()).entryList(QDir::Files), before);

    // A path that cannot be written is reported, and the window goes on.
    exportPath_ = files_.filePath(QStringLiteral("missing/devices.csv"));
    // The directory "missing" does not exist, so the file cannot be opened. The hook is in place
    // before the click, since it is what closes the box.
    Box box;
    auto hook = recordAndCloseBox(box);
    QTest::mouseClick(ui_->exportButton, Qt::LeftButton);
    QTRY_VERIFY(hook->seen);
    QVERIFY(box.text.startsWith(QStringLiteral("Could not write ") + exportPath_));
    QCOMPARE(box.icon, QMessageBox::Critical);
}

void DeviceListWindowTest::copyIPAndRowFromTheMenuAndCtrlC() {
    clickHeading(DeviceTable::IPColumn);
    QTest::mouseClick(ui_->deviceList->viewport(), Qt::LeftButton, {}, centreOfRow(1));  // 10.0.0.10
    ui_->copyIPAction->trigger();
    ui_->copyRowAction->trigger();
    QTest::keyClick(ui_->deviceList, Qt::Key_C, Qt::ControlModifier);
    // The cells of the four columns, separated by tabs and without headings; the menu entry and
    // Ctrl+C give the same text.
    const std::string row = "10.0.0.10\tstage box 10\t70-b3-d5-a1-2f-ff\tFirm: 258, OEM: 255";
    QCOMPARE(takeLog(), (Log{"clipboard:10.0.0.10", "clipboard:" + row, "clipboard:" + row}));

    // Ctrl+C in the filter box copies its text, not the row.
    ui_->filterEdit->setText(QStringLiteral("stage"));
    ui_->filterEdit->selectAll();
    QTest::keyClick(ui_->filterEdit, Qt::Key_C, Qt::ControlModifier);
    // The line edit handles the key itself, so nothing passes through the recorded platform.
    QCOMPARE(takeLog(), Log{});
}

void DeviceListWindowTest::makerTooltipFromTheRegistry() {
    const auto tooltipOf = [&](const QString& ip) {
        // For an IP that is not shown this is -1, and the tooltip comes back empty just as for a
        // row without a maker; a check for an empty tooltip needs the row to be in the list.
        const int row = int(shownIPs().indexOf(ip));
        return ui_->deviceList->model()->index(row, DeviceTable::MacAddressColumn).data(Qt::ToolTipRole).toString();
    };
    // Read in the background: the window is up before the registry is.
    QTRY_COMPARE(tooltipOf(QStringLiteral("10.0.0.9")), plainToolTip(QStringLiteral("Example Consoles")));  // MA-L
    // Not waited for: once the first maker shows, the small and medium blocks have to be in as
    // well.
    QCOMPARE(tooltipOf(QStringLiteral("10.0.0.10")), plainToolTip(QStringLiteral("Small Block Lighting")));   // MA-S
    // The first byte, 02, has the bit set that marks an address as given out locally, so it has no
    // maker in the registry.
    QCOMPARE(tooltipOf(QStringLiteral("192.168.1.2")), plainToolTip(QStringLiteral("Locally administered address")));
    QCOMPARE(tooltipOf(QStringLiteral("10.0.0.100")), QString());
    // Added after the registry was read; a new row gets its maker too.
    window_->table().addRow("10.0.0.50", "new", "70-b3-d5-a9-00-01", "");
    QCOMPARE(tooltipOf(QStringLiteral("10.0.0.50")), plainToolTip(QStringLiteral("Medium Block Audio")));  // MA-M
}

void DeviceListWindowTest::keyboard() {
    // F5 is "Discover...".
    const std::size_t scans = log_.starts.size();
    ui_->protocolSelector->setCurrentIndex(Protocol::ArtNet);
    QTest::keyClick(window_.get(), Qt::Key_F5);
    // Counted from the scans already started, as the window begins one without a key press.
    QCOMPARE(log_.starts.size(), scans + 1);
    QCOMPARE(log_.starts.back().protocolIndex, Protocol::ArtNet);

    // Enter on a row is the double click; with Shift held, the ssh console.
    clickHeading(DeviceTable::IPColumn);
    QTest::mouseClick(ui_->deviceList->viewport(), Qt::LeftButton, {}, centreOfRow(0));  // 10.0.0.9
    // Empties the log, so that only the key presses below are compared.
    takeLog();
    QTest::keyClick(ui_->deviceList, Qt::Key_Return);
    QTest::keyClick(ui_->deviceList, Qt::Key_Enter);
    platform_->shift = true;
    QTest::keyClick(ui_->deviceList, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(takeLog(), (Log{"open http://10.0.0.9", "open http://10.0.0.9", "ssh 10.0.0.9"}));

    // The menu key opens the popup menu, and its entries act on the selected row.
    bool opened = false;
    QObject::connect(ui_->rowMenu, &QMenu::aboutToShow, [&] { opened = true; });
    QTest::keyClick(ui_->deviceList, Qt::Key_Menu);
    // The menu has to announce itself within the key press; being visible may take further turns
    // of the event loop, so that check waits.
    QVERIFY(opened);
    QTRY_VERIFY(ui_->rowMenu->isVisible());
    // An open popup holds on to mouse and keyboard, so it is closed before the window is taken
    // down.
    ui_->rowMenu->close();
}

void DeviceListWindowTest::aQuietScanGetsAHint() {
    // The fake scanner hears nothing and cannot tell why: after a few seconds
    // the hint says what to check; a new scan starts the count again.
    QCOMPARE(ui_->hintLabel->text(), QString());
    const QString hint = QStringLiteral("Nothing heard for 5 s: check that a firewall lets UDP port 30718 in and that "
                                        "the devices are on this network, not another VLAN.");
    // The 5 s run from the scan begun with the window, and the limit of 8 s leaves room for a slow
    // machine.
    QTRY_COMPARE_WITH_TIMEOUT(ui_->hintLabel->text(), hint, 8000);
    QTest::mouseClick(ui_->discoverButton, Qt::LeftButton);
    // Checked straight after the click: the new scan has to clear the hint itself, not some later
    // update.
    QCOMPARE(ui_->hintLabel->text(), QString());
}

LUMIVESTA_GUI_TEST_MAIN(DeviceListWindowTest)
#include "DeviceListWindowTest.moc"
