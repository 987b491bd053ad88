// The main window's handlers of the list as a monitor: new and gone rows, the
// gone-after setting, the inventory, and what the window remembers.

#include "ui/MainWindow.h"

#include "table/DeviceTable.h"
#include "ui/DeviceListProxy.h"
#include "ui/EditableComboBox.h"
#include "ui/ErrorBox.h"
#include "ui/HistoryPane.h"
#include "ui/ListExport.h"
#include "ui/ListMonitor.h"
#include "ui/MonitorActions.h"
#include "ui/WindowSettings.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDate>
#include <QFileDialog>
#include <QHeaderView>
#include <QInputDialog>
#include <QSettings>
#include <QTreeView>

namespace {

QString chooseInventoryFileByDialog(QWidget* parent, bool save, const QString& suggestedName) {
    // The export's dialog: it adds ".json" to a bare name and asks before it
    // replaces a file of that full name.
    if (save)
        return chooseFileByDialog(parent, QStringLiteral("Save as inventory"), suggestedName,
                                  {{"Inventory (*.json)", ".json"}})
            .path;
    return QFileDialog::getOpenFileName(parent, QStringLiteral("Open inventory"), suggestedName,
                                        QStringLiteral("Inventory (*.json *.csv);;All files (*)"));
}

}  // namespace

InventoryWatch& MainWindow::inventoryWatch() { return monitor_->inventoryWatch(); }

void MainWindow::connectMonitor() {
    const MonitorActions& actions = *monitorActions_;
    connect(actions.markAsSeen, &QAction::triggered, this, guarded(&MainWindow::markAsSeen));
    connect(actions.removeGoneRows, &QAction::triggered, this, guarded(&MainWindow::removeGoneRows));
    connect(actions.goneAfter, &QAction::triggered, this, guarded(&MainWindow::chooseGoneAfter));
    connect(actions.openInventory, &QAction::triggered, this, guarded(&MainWindow::openInventory));
    connect(actions.saveAsInventory, &QAction::triggered, this, guarded(&MainWindow::saveAsInventory));
    connect(actions.closeInventory, &QAction::triggered, this, guarded(&MainWindow::closeInventory));
    connect(monitor_.get(), &ListMonitor::inventoryChanged, this, [this] {
        monitorActions_->closeInventory->setEnabled(monitor_->hasInventory());
        refreshStatus();
    });
    connect(&monitor_->inventoryWatch(), &InventoryWatch::checked, this, &MainWindow::refreshStatus);
}

void MainWindow::markAsSeen() {
    monitor_->markAsSeen();
    refreshStatus();
}

void MainWindow::removeGoneRows() {
    monitor_->removeGoneRows();
    refreshStatus();
}

void MainWindow::chooseGoneAfter() {
    bool ok = false;
    const int rounds = QInputDialog::getInt(
        this, QStringLiteral("Gone after"),
        QStringLiteral("Rounds of \"Keep discovering\" without an answer before a row is greyed as gone:"),
        monitor_->goneAfterRounds(), 1, ListMonitor::kMostGoneAfterRounds, 1, &ok);
    if (ok) setGoneAfterRounds(rounds);
}

void MainWindow::setGoneAfterRounds(int rounds) {
    monitor_->setGoneAfterRounds(rounds);
    rounds = monitor_->goneAfterRounds();
    events_->setRoundsBeforeGone(rounds);
    monitorActions_->goneAfter->setText(goneAfterText(rounds));
    ui_.keepDiscoveringBox->setToolTip(QStringLiteral("Send the probes again every %1 seconds; devices not heard for "
                                                      "%2 rounds are greyed until they answer again")
                                           .arg(kRediscoverIntervalMs / 1000)
                                           .arg(rounds));
}

void MainWindow::openInventory() {
    const auto choose = deps_.chooseInventoryFile ? deps_.chooseInventoryFile : chooseInventoryFileByDialog;
    const QString path = choose(this, false, monitor_->inventoryFile());
    if (path.isEmpty() || !openInventoryFile(path)) return;
    // The list is held against the inventory's protocol, as --expect scans it.
    const int wanted = monitor_->inventoryProtocol().index();
    if (wanted != protocolIndex()) {
        ui_.protocolSelector->setCurrentIndex(ui_.protocolSelector->findData(wanted));
        discover();
    }
}

bool MainWindow::openInventoryFile(const QString& path, bool showErrors) {
    const auto opened = monitor_->openInventory(path, scanner_->choice());
    if (const auto* error = std::get_if<QString>(&opened)) {
        if (showErrors) ShowException(*error);
        return false;
    }
    return true;
}

void MainWindow::closeInventory() { monitor_->closeInventory(); }

void MainWindow::saveAsInventory() {
    const auto choose = deps_.chooseInventoryFile ? deps_.chooseInventoryFile : chooseInventoryFileByDialog;
    const ScanChoice scanned = scanner_->choice();
    const QString name = QStringLiteral("Inventory %1 %2.json")
                             .arg(scanned.isListed() ? scanned.label() : QStringLiteral("Devices"),
                                  QDate::currentDate().toString(Qt::ISODate));
    QString path = choose(this, true, name);
    if (path.isEmpty()) return;
    if (!path.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive)) path += QStringLiteral(".json");
    writeWholeFile(path, ListMonitor::inventoryContents(list_->shownRows(), scanned, chosenInterfaceAddress()));
}

std::unique_ptr<QSettings> MainWindow::openSettings() const {
    if (!deps_.settingsFile.isEmpty()) return std::make_unique<QSettings>(deps_.settingsFile, QSettings::IniFormat);
    return std::make_unique<QSettings>(QStringLiteral("lumivesta"), QStringLiteral("multi-lumivesta"));
}

void MainWindow::restoreRemembered() {
    const RememberedWindow remembered = readRememberedWindow(*openSettings(), ListMonitor::kMostGoneAfterRounds);
    // The pane first: showing it grows the window, whose saved size has it already.
    events_->pane().restoreState(remembered.historyPane);
    if (!remembered.geometry.isEmpty()) restoreGeometry(remembered.geometry);
    QHeaderView* header = ui_.deviceList->header();
    if (!remembered.listHeader.isEmpty() && header->restoreState(remembered.listHeader))
        MainWindowControls::adoptColumnWidths(ui_.deviceList);
    // Which columns show is the scan's to say.
    ui_.deviceList->setColumnHidden(DeviceTable::ProtocolColumn, !scanner_->choice().isAll());
    if (remembered.sortColumn >= 0 && remembered.sortColumn < DeviceTable::ColumnCount)
        ui_.deviceList->sortByColumn(remembered.sortColumn,
                                     remembered.sortDescending ? Qt::DescendingOrder : Qt::AscendingOrder);
    else
        header->setSortIndicator(-1, Qt::AscendingOrder);
    setGoneAfterRounds(remembered.goneAfterRounds);
    // A file gone since is forgotten without a word: the window opens as usual.
    if (!remembered.inventoryFile.isEmpty()) openInventoryFile(remembered.inventoryFile, false);
}

void MainWindow::saveRemembered() {
    const QHeaderView* header = ui_.deviceList->header();
    auto settings = openSettings();
    writeRememberedWindow(*settings, {.geometry = saveGeometry(),
                                      .listHeader = header->saveState(),
                                      .sortColumn = header->sortIndicatorSection(),
                                      .sortDescending = header->sortIndicatorOrder() == Qt::DescendingOrder,
                                      .goneAfterRounds = monitor_->goneAfterRounds(),
                                      .inventoryFile = monitor_->inventoryFile(),
                                      .historyPane = events_->pane().saveState()});
}

void MainWindow::closeEvent(QCloseEvent* event) {
    saveRemembered();
    QWidget::closeEvent(event);
}
