// The window as a monitor: rows new since the user last looked and Mark as
// seen, gone rows cleared, the gone-after setting, the list held against an
// inventory (missing and new rows, the status summary), the export's states,
// an inventory saved and read back by the scanner's reader, and what the
// window remembers, which never changes the first scan.

#include "GuiSupport.h"

#include "protocols/Catalogue.h"
#include "table/DeviceTable.h"
#include "table/Inventory.h"
#include "table/InventoryWatch.h"
#include "table/TableWriters.h"
#include "tests/support/Rfc4180.h"
#include "ui/DeviceListProxy.h"
#include "ui/ListMonitor.h"
#include "ui/MainWindow.h"

#include <QAbstractItemModelTester>
#include <QColor>
#include <QDateTime>
#include <QFile>
#include <QFont>
#include <QHeaderView>
#include <QInputDialog>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <map>

namespace {

const QString kAddressA = QStringLiteral("10.20.0.7");
const QString kAddressB = QStringLiteral("10.30.0.8");

qint64 nowMSecs() { return QDateTime::currentMSecsSinceEpoch(); }

DeviceRow row(const char* ip, const char* hostName, const char* mac, qint64 heardMSecs, int protocol = 0) {
    DeviceRow r{QString::fromLatin1(ip), QString::fromLatin1(hostName), QString::fromLatin1(mac), QStringLiteral("x"), protocol};
    r.lastSeenMSecs = heardMSecs;
    return r;
}

}  // namespace

class ListMonitorTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void newRowsAreMarkedUntilMarkedAsSeen();
    void removeGoneRowsClearsOnlyTheGoneOnes();
    void goneAfterIsASetting_data();
    void goneAfterIsASetting();
    void inventoryListsMissingAndNewRows();
    void anInventoryThatCannotBeReadIsSaid_data();
    void anInventoryThatCannotBeReadIsSaid();
    void openingAnInventoryOfAnotherProtocolScansThat();
    void exportWritesEachRowsState();
    void savedInventoryIsReadByTheScannersReader();
    void rememberedChoicesComeBackAndLeaveTheFirstScanAlone();

private:
    void openWindow();
    // A state by IP, as the list shows it.
    std::map<QString, RowState> statesByIP() const;
    int listRowOf(const QString& ip) const;
    QString writeInventory(const QString& name, const std::vector<DeviceRow>& rows, int protocol = 0);
    void makeGone(const QString& ip);

    ScanLog log_;
    QTemporaryDir files_;
    QString chosenFile_;  // what the inventory dialog answers
    QString exportPath_;
    std::unique_ptr<MainWindow> window_;
    std::optional<Controls> ui_;
};

void ListMonitorTest::init() {
    QVERIFY(files_.isValid());
    QFile::remove(files_.filePath(QStringLiteral("settings.ini")));
    openWindow();
}

void ListMonitorTest::openWindow() {
    ui_.reset();
    window_.reset();
    MainWindowDependencies machine = fakeMachine(log_, {kAddressA, kAddressB});
    machine.settingsFile = files_.filePath(QStringLiteral("settings.ini"));
    machine.chooseInventoryFile = [this](QWidget*, bool, const QString&) { return chosenFile_; };
    machine.chooseExportFile = [this](QWidget*, const QString&) { return ExportChoice{exportPath_, QString()}; };
    window_ = std::make_unique<MainWindow>(machine);
    ui_.emplace(*window_);
    window_->show();
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
}

void ListMonitorTest::cleanup() {
    ui_.reset();
    window_.reset();
    log_ = {};
}

std::map<QString, RowState> ListMonitorTest::statesByIP() const {
    std::map<QString, RowState> states;
    const QAbstractItemModel* list = ui_->deviceList->model();
    for (int r = 0; r < list->rowCount(); ++r)
        states[list->index(r, 0).data().toString()] = RowState(list->index(r, 0).data(DeviceListProxy::StateRole).toInt());
    return states;
}

int ListMonitorTest::listRowOf(const QString& ip) const {
    const QAbstractItemModel* list = ui_->deviceList->model();
    for (int r = 0; r < list->rowCount(); ++r)
        if (list->index(r, 0).data().toString() == ip) return r;
    return -1;
}

QString ListMonitorTest::writeInventory(const QString& name, const std::vector<DeviceRow>& rows, int protocol) {
    const QString path = files_.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return {};
    file.write(formatJson(protocol, protocolLabel(protocol), QStringLiteral("0.0.0.0"), rows));
    return path;
}

// `ip` was last heard long ago, and more rounds than make it gone went by
// since; the other rows were heard since those rounds began.
void ListMonitorTest::makeGone(const QString& ip) {
    DeviceTable& table = window_->table();
    DeviceRow silent = table.rowAt(table.findRowByIP(ip));
    silent.lastSeenMSecs = nowMSecs() - 200'000;
    table.apply({.kind = RowChange::Kind::AddOrUpdate, .row = silent, .ignoreOwnAddress = false});
    const QDateTime start = QDateTime::currentDateTimeUtc().addSecs(-100);
    for (int round = 0; round <= table.roundsBeforeGone(); ++round) table.startRound(start.addSecs(round));
    QVERIFY(table.isGone(table.findRowByIP(ip)));
}

// While "Keep discovering" is on, a row listed after the user last looked is
// bold, says "new" in its tooltip and counts in the status line, until Mark
// as seen (Ctrl+M). "Discover..." starts afresh: the answers to its own probe
// are what the user asked for; what comes after its first round is new.
void ListMonitorTest::newRowsAreMarkedUntilMarkedAsSeen() {
    DeviceTable& table = window_->table();
    table.addRow(row("10.0.0.1", "before", "", nowMSecs() - 1000));
    ui_->keepDiscoveringBox->setChecked(true);
    QTest::qWait(2);  // the list is marked by the millisecond
    table.addRow(row("10.0.0.2", "later", "", nowMSecs()));
    QCOMPARE(statesByIP(), (std::map<QString, RowState>{{"10.0.0.1", RowState::Present}, {"10.0.0.2", RowState::New}}));
    const QAbstractItemModel* list = ui_->deviceList->model();
    const int later = listRowOf(QStringLiteral("10.0.0.2"));
    QVERIFY(list->index(later, 1).data(Qt::FontRole).value<QFont>().bold());
    QVERIFY(!list->index(listRowOf(QStringLiteral("10.0.0.1")), 1).data(Qt::FontRole).value<QFont>().bold());
    QVERIFY(list->index(later, 1).data(DeviceListProxy::PlainToolTipRole).toString().endsWith(
        QStringLiteral("\nnew: listed since you last looked (Mark as seen, Ctrl+M)")));
    window_->refreshStatus();
    QVERIFY2(ui_->statusLabel->toolTip().endsWith(QStringLiteral(", 1 new")), qPrintable(ui_->statusLabel->toolTip()));

    QTest::qWait(2);
    QTest::keyClick(window_.get(), Qt::Key_M, Qt::ControlModifier);
    QCOMPARE(statesByIP()[QStringLiteral("10.0.0.2")], RowState::Present);
    QVERIFY(!ui_->statusLabel->toolTip().contains(QStringLiteral("new")));

    // A new scan: its first answers are not new, what follows its first round is.
    window_->discover();
    table.addRow(row("10.0.0.3", "answers the probe", "", nowMSecs()));
    QCOMPARE(statesByIP()[QStringLiteral("10.0.0.3")], RowState::Present);
    window_->discoverAgain();
    QTest::qWait(2);
    table.addRow(row("10.0.0.4", "came later", "", nowMSecs()));
    QCOMPARE(statesByIP()[QStringLiteral("10.0.0.4")], RowState::New);

    // Only while the list keeps discovering.
    ui_->keepDiscoveringBox->setChecked(false);
    QCOMPARE(statesByIP()[QStringLiteral("10.0.0.4")], RowState::Present);
}

void ListMonitorTest::removeGoneRowsClearsOnlyTheGoneOnes() {
    DeviceTable& table = window_->table();
    for (const char* ip : {"10.0.0.1", "10.0.0.2", "10.0.0.3"}) table.addRow(row(ip, "amp", "", nowMSecs()));
    makeGone(QStringLiteral("10.0.0.2"));
    QCOMPARE(statesByIP()[QStringLiteral("10.0.0.2")], RowState::Gone);
    window_->findChild<QAction*>(QStringLiteral("RemoveGoneRows"))->trigger();
    QCOMPARE(statesByIP(), (std::map<QString, RowState>{{"10.0.0.1", RowState::Present}, {"10.0.0.3", RowState::Present}}));
    window_->findChild<QAction*>(QStringLiteral("RemoveGoneRows"))->trigger();
    QCOMPARE(table.count(), 2);
}

void ListMonitorTest::goneAfterIsASetting_data() {
    QTest::addColumn<int>("rounds");
    QTest::addColumn<QString>("entry");
    QTest::newRow("one") << 1 << "Gone after 1 silent round...";
    QTest::newRow("five") << 5 << "Gone after 5 silent rounds...";
    QTest::newRow("the most") << 20 << "Gone after 20 silent rounds...";
}

// Chosen in a dialog from the popup; the table greys a row after that many
// silent rounds, the entry and the tooltips say how many, and the next
// window starts with it.
void ListMonitorTest::goneAfterIsASetting() {
    QFETCH(int, rounds);
    QFETCH(QString, entry);
    auto hook = onNextModal([rounds](QWidget* modal) {
        auto* dialog = qobject_cast<QInputDialog*>(modal);
        QVERIFY(dialog);
        QCOMPARE(dialog->intMinimum(), 1);
        QCOMPARE(dialog->intMaximum(), 20);
        dialog->setIntValue(rounds);
        dialog->accept();
    });
    QAction* goneAfter = window_->findChild<QAction*>(QStringLiteral("GoneAfter"));
    QCOMPARE(goneAfter->text(), QStringLiteral("Gone after 3 silent rounds..."));
    goneAfter->trigger();
    QVERIFY(hook->seen);
    QCOMPARE(goneAfter->text(), entry);
    QVERIFY(ui_->keepDiscoveringBox->toolTip().contains(QStringLiteral("%1 rounds").arg(rounds)));

    DeviceTable& table = window_->table();
    QCOMPARE(table.roundsBeforeGone(), rounds);
    const QDateTime start = QDateTime::currentDateTimeUtc();
    table.addRow(row("10.0.0.1", "quiet", "", start.addSecs(-1).toMSecsSinceEpoch()));
    for (int round = 0; round < rounds; ++round) table.startRound(start.addSecs(round));
    QVERIFY(!table.isGone(0));
    table.startRound(start.addSecs(rounds));
    QVERIFY(table.isGone(0));

    window_->close();
    openWindow();
    QCOMPARE(window_->table().roundsBeforeGone(), rounds);
}

// Expected devices not heard are rows of their own, red, "missing" in their
// tooltips; heard devices the inventory does not name are new; the status
// line sums it up. A device that answers leaves the missing rows; one whose
// row went gone counts as missing again.
void ListMonitorTest::inventoryListsMissingAndNewRows() {
    // The list's model stays sound as missing rows come and go beside the table's.
    QAbstractItemModelTester tester(&window_->listModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);
    const qint64 now = nowMSecs();
    const QString path = writeInventory(QStringLiteral("venue.json"),
                                        {row("10.0.0.1", "amp left", "00-11-22-33-44-01", 0),
                                         row("10.0.0.2", "amp right", "", 0), row("10.0.0.3", "desk", "", 0)});
    DeviceTable& table = window_->table();
    table.addRow(row("10.0.0.9", "amp left, moved", "00:11:22:33:44:01", now));  // the same MAC
    table.addRow(row("10.0.0.2", "amp right", "", now));                        // IP and host name
    table.addRow(row("10.0.0.5", "stranger", "", now));
    chosenFile_ = path;
    window_->findChild<QAction*>(QStringLiteral("OpenInventory"))->trigger();
    QVERIFY(window_->monitor().hasInventory());
    QCOMPARE(log_.starts.size(), std::size_t(1));  // an inventory of the protocol scanned scans nothing anew

    QCOMPARE(statesByIP(), (std::map<QString, RowState>{{"10.0.0.9", RowState::Present},
                                                        {"10.0.0.2", RowState::Present},
                                                        {"10.0.0.5", RowState::New},
                                                        {"10.0.0.3", RowState::Missing}}));
    const QAbstractItemModel* list = ui_->deviceList->model();
    const int missing = listRowOf(QStringLiteral("10.0.0.3"));
    QCOMPARE(list->index(missing, 1).data().toString(), QStringLiteral("desk"));
    QCOMPARE(list->index(missing, 0).data(Qt::ForegroundRole).value<QColor>(), QColor(200, 0, 0));
    QVERIFY(list->index(missing, DeviceTable::ProtocolColumn).data(Qt::ToolTipRole).toString().contains(QStringLiteral("missing")));
    QCOMPARE(window_->listModel().tableRow(missing), -1);  // no row action reaches the table through it
    const int stranger = listRowOf(QStringLiteral("10.0.0.5"));
    QVERIFY(list->index(stranger, 0).data(Qt::FontRole).value<QFont>().bold());
    QVERIFY(list->index(stranger, 0).data(DeviceListProxy::PlainToolTipRole).toString().endsWith(
        QStringLiteral("\nnew: not in the inventory")));
    window_->refreshStatus();
    QCOMPARE(ui_->hintLabel->text(), QStringLiteral("2 of 3 expected present, 1 missing, 1 not in the inventory"));

    // The desk answers: its missing row goes, its own row is present.
    table.addRow(row("10.0.0.3", "desk", "", now));
    window_->inventoryWatch().check();
    QCOMPARE(statesByIP()[QStringLiteral("10.0.0.3")], RowState::Present);
    QCOMPARE(ui_->deviceList->model()->rowCount(), 4);
    QCOMPARE(ui_->hintLabel->text(), QStringLiteral("3 of 3 expected present, 0 missing, 1 not in the inventory"));

    // Gone, it counts as missing; its grey row stays the only one of it.
    makeGone(QStringLiteral("10.0.0.2"));
    window_->inventoryWatch().check();
    QCOMPARE(statesByIP()[QStringLiteral("10.0.0.2")], RowState::Gone);
    QCOMPARE(ui_->deviceList->model()->rowCount(), 4);
    QCOMPARE(ui_->hintLabel->text(), QStringLiteral("2 of 3 expected present, 1 missing, 1 not in the inventory"));

    window_->findChild<QAction*>(QStringLiteral("CloseInventory"))->trigger();
    QCOMPARE(ui_->deviceList->model()->rowCount(), 4);
    QCOMPARE(statesByIP()[QStringLiteral("10.0.0.5")], RowState::Present);
    QVERIFY(!ui_->hintLabel->text().contains(QStringLiteral("expected")));
}

void ListMonitorTest::anInventoryThatCannotBeReadIsSaid_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("an IP that is no text") << QByteArray("{\n  \"devices\": [\n    {\"ip\": 1}\n  ]\n}\n")
                              << "broken.json:3: device 1: \"ip\" is not a text";
    QTest::newRow("empty") << QByteArray() << "broken.json:1: the file is empty";
    QTest::newRow("missing file") << QByteArray("-") << "broken.json: ";
}

// The scanner's own messages, with the file's name and line, in an error box;
// the list stays as it was.
void ListMonitorTest::anInventoryThatCannotBeReadIsSaid() {
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    chosenFile_ = files_.filePath(QStringLiteral("broken.json"));
    QFile::remove(chosenFile_);
    if (content != "-") {
        QFile file(chosenFile_);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    Box box;
    auto hook = recordAndCloseBox(box);
    window_->findChild<QAction*>(QStringLiteral("OpenInventory"))->trigger();
    QTRY_VERIFY(hook->seen);
    QVERIFY2(box.text.startsWith(message), qPrintable(box.text));
    QVERIFY(!window_->monitor().hasInventory());
    QTRY_VERIFY(!aMessageBoxIsOpen());
}

// The list is held against what the inventory is of, as --expect scans it.
void ListMonitorTest::openingAnInventoryOfAnotherProtocolScansThat() {
    chosenFile_ = writeInventory(QStringLiteral("nodes.json"), {row("10.0.0.6", "dimmer", "", 0, Protocol::ArtNet)},
                                 Protocol::ArtNet);
    window_->findChild<QAction*>(QStringLiteral("OpenInventory"))->trigger();
    QCOMPARE(log_.starts.size(), std::size_t(2));
    QCOMPARE(log_.starts.back().protocolIndex, int(Protocol::ArtNet));
    QCOMPARE(ui_->protocolSelector->currentText(), protocolLabel(Protocol::ArtNet));
    QCOMPARE(statesByIP(), (std::map<QString, RowState>{{"10.0.0.6", RowState::Missing}}));
}

// CSV and JSON carry each row's state: present, missing, new, gone.
void ListMonitorTest::exportWritesEachRowsState() {
    const qint64 now = nowMSecs();
    chosenFile_ = writeInventory(QStringLiteral("venue.json"), {row("10.0.0.1", "amp", "", 0), row("10.0.0.2", "desk", "", 0),
                                                                row("10.0.0.4", "stage", "", 0)});
    DeviceTable& table = window_->table();
    table.addRow(row("10.0.0.1", "amp", "", now));
    table.addRow(row("10.0.0.3", "stranger", "", now));
    table.addRow(row("10.0.0.4", "stage", "", now));
    window_->findChild<QAction*>(QStringLiteral("OpenInventory"))->trigger();
    makeGone(QStringLiteral("10.0.0.4"));
    const std::map<QString, QString> expected{
        {"10.0.0.1", "present"}, {"10.0.0.2", "missing"}, {"10.0.0.3", "new"}, {"10.0.0.4", "gone"}};

    exportPath_ = files_.filePath(QStringLiteral("list.csv"));
    window_->exportList();
    QFile csv(exportPath_);
    QVERIFY(csv.open(QIODevice::ReadOnly));
    QString fault;
    const std::vector<QStringList> records = parseStrictCsv(QString::fromUtf8(csv.readAll()), fault);
    QVERIFY2(fault.isEmpty(), qPrintable(fault));
    QCOMPARE(records.front().last(), QStringLiteral("State"));
    std::map<QString, QString> csvStates;
    for (std::size_t r = 1; r < records.size(); ++r) csvStates[records[r].first()] = records[r].last();
    QCOMPARE(csvStates, expected);

    exportPath_ = files_.filePath(QStringLiteral("list.json"));
    window_->exportList();
    QFile json(exportPath_);
    QVERIFY(json.open(QIODevice::ReadOnly));
    std::map<QString, QString> jsonStates;
    for (const QJsonValue device : QJsonDocument::fromJson(json.readAll()).object()["devices"].toArray())
        jsonStates[device["ip"].toString()] = device["state"].toString();
    QCOMPARE(jsonStates, expected);
}

// "Save as inventory..." writes the list as shown, missing rows too; the
// scanner's reader takes it, and the list held against it has every device
// present and nothing new.
void ListMonitorTest::savedInventoryIsReadByTheScannersReader() {
    const qint64 now = nowMSecs();
    chosenFile_ = writeInventory(QStringLiteral("old.json"), {row("10.0.0.2", "desk", "", 0)});
    DeviceTable& table = window_->table();
    table.addRow(row("10.0.0.1", "amp, \"left\"", "00-11-22-33-44-01", now));
    table.addRow(row("10.0.0.3", "stage\tbox", "", now));
    window_->findChild<QAction*>(QStringLiteral("OpenInventory"))->trigger();
    ui_->filterEdit->setText(QStringLiteral("10.0.0."));

    chosenFile_ = files_.filePath(QStringLiteral("venue"));
    window_->findChild<QAction*>(QStringLiteral("SaveAsInventory"))->trigger();
    auto read = readInventoryFile(chosenFile_ + QStringLiteral(".json"));
    if (const auto* error = std::get_if<InventoryError>(&read)) QFAIL(qPrintable(error->message));
    Inventory& inventory = std::get<Inventory>(read);
    QVERIFY(std::holds_alternative<ScanChoice>(protocolToScan(inventory, std::nullopt)));
    std::vector<std::pair<QString, QString>> devices;
    for (const ExpectedDevice& device : inventory.devices) devices.push_back({device.row.ip, device.row.hostName});
    QCOMPARE(devices, (std::vector<std::pair<QString, QString>>{
                          {"10.0.0.1", "amp, \"left\""}, {"10.0.0.3", "stage\tbox"}, {"10.0.0.2", "desk"}}));

    // The scanner's check of the table against it: the desk missing, nothing new.
    std::vector<ListedDevice> found;
    for (int position = 0; position < table.count(); ++position) found.push_back({0, table.rowAt(position)});
    const InventoryCheck check = checkInventory(inventory.devices, found);
    QCOMPARE(check.present, 2);
    QCOMPARE(check.missing, 1);
    QCOMPARE(check.added, 0);

    chosenFile_ += QStringLiteral(".json");
    window_->findChild<QAction*>(QStringLiteral("OpenInventory"))->trigger();
    QCOMPARE(window_->monitor().inventoryFile(), chosenFile_);
    const InventorySummary summary = window_->inventoryWatch().summary();
    QCOMPARE(summary.present, 2);
    QCOMPARE(summary.notInInventory, 0);
}

// Geometry, column widths and order, the sort column, the gone-after setting
// and the inventory come back in the next window; its first scan is protocol
// 0 on the first address all the same.
void ListMonitorTest::rememberedChoicesComeBackAndLeaveTheFirstScanAlone() {
    chosenFile_ = writeInventory(QStringLiteral("venue.json"), {row("10.0.0.2", "desk", "", 0, Protocol::ArtNet)},
                                 Protocol::ArtNet);
    window_->findChild<QAction*>(QStringLiteral("OpenInventory"))->trigger();
    QCOMPARE(log_.starts.back().protocolIndex, int(Protocol::ArtNet));
    ui_->interfaceSelector->setCurrentIndex(2);
    window_->setGoneAfterRounds(7);
    window_->resize(1000, 500);
    QHeaderView* header = ui_->deviceList->header();
    header->moveSection(header->visualIndex(DeviceTable::MacAddressColumn), 0);
    header->resizeSection(DeviceTable::HostNameColumn, 200);
    ui_->deviceList->sortByColumn(DeviceTable::HostNameColumn, Qt::DescendingOrder);
    window_->close();

    log_ = {};
    openWindow();
    QCOMPARE(log_.starts.size(), std::size_t(1));
    QCOMPARE(log_.starts.front().protocolIndex, 0);
    QCOMPARE(log_.starts.front().bindAddress, kAddressA);
    QCOMPARE(ui_->protocolSelector->currentIndex(), 0);
    QCOMPARE(ui_->interfaceSelector->currentIndex(), 1);

    QCOMPARE(window_->size(), QSize(1000, 500));
    header = ui_->deviceList->header();
    QCOMPARE(header->visualIndex(DeviceTable::MacAddressColumn), 0);
    QCOMPARE(header->sectionSize(DeviceTable::HostNameColumn), 200);
    QVERIFY(header->isSectionHidden(DeviceTable::ProtocolColumn));
    QCOMPARE(header->sortIndicatorSection(), int(DeviceTable::HostNameColumn));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    QCOMPARE(window_->table().roundsBeforeGone(), 7);
    QCOMPARE(window_->monitor().inventoryFile(), chosenFile_);
    // The inventory's device is missing from a scan of another protocol.
    QCOMPARE(statesByIP(), (std::map<QString, RowState>{{"10.0.0.2", RowState::Missing}}));

    // Out-of-range and unreadable values are the defaults; a vanished inventory is forgotten.
    window_->close();
    {
        QSettings settings(files_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        settings.setValue(QStringLiteral("list/goneAfterRounds"), 21);
        settings.setValue(QStringLiteral("window/geometry"), QByteArray("not a geometry"));
    }
    QVERIFY(QFile::remove(chosenFile_));
    openWindow();
    QCOMPARE(window_->table().roundsBeforeGone(), 3);
    QVERIFY(!window_->monitor().hasInventory());
    QCOMPARE(log_.starts.back().protocolIndex, 0);
}

LUMIVESTA_GUI_TEST_MAIN(ListMonitorTest)
#include "ListMonitorTest.moc"
