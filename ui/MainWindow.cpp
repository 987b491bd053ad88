#include "ui/MainWindow.h"

#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "scan/UdpReceiver.h"
#include "ui/AboutBox.h"
#include "ui/AfterFirstFrame.h"
#include "ui/Application.h"
#include "ui/DeviceListProxy.h"
#include "ui/EditableComboBox.h"
#include "ui/ErrorBox.h"
#include "ui/HistoryPane.h"
#include "ui/ListMonitor.h"
#include "ui/MonitorActions.h"
#include "ui/RowActions.h"
#include "ui/SelectorChoices.h"
#include "ui/StatusLine.h"
#include "ui/VendorRegistryLoader.h"

#include <QAction>
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSettings>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>
#include <QTreeView>

#include <utility>

MainWindow::MainWindow(MainWindowDependencies dependencies, QWidget* parent)
    : QWidget(parent), deps_(std::move(dependencies)), table_(new DeviceTable(this)),
      list_(new DeviceListProxy(*table_, this)), scanner_(deps_.makeScanner(*table_)),
      firstScan_(startFirstScanEngine()), ui_(*this, *list_, kRediscoverIntervalMs) {
    rediscoverTimer_ = new QTimer(this);
    rediscoverTimer_->setObjectName(QStringLiteral("RediscoverTimer"));
    rediscoverTimer_->setInterval(kRediscoverIntervalMs);
    interfaceWatch_ = new QTimer(this);
    interfaceWatch_->setObjectName(QStringLiteral("InterfaceWatchTimer"));
    interfaceWatch_->setInterval(kInterfaceWatchIntervalMs);
    fillSelectors();
    table_->setLocalAddressQuery(deps_.localIP);
    // ~/.config/lumivesta/multi-lumivesta.conf, [list] maxRows=N: the most rows listed.
    table_->setMaxRows(RowBound::rowsFromSetting(openSettings()->value(QStringLiteral("list/maxRows"))));
    monitor_ = std::make_unique<ListMonitor>(
        *table_, *list_, [this](const DeviceRow& row) { return row.protocol >= 0 ? row.protocol : protocolIndex(); });
    monitorActions_ = std::make_unique<MonitorActions>(*this, *ui_.rowMenu);
    platform_ = deps_.makePlatform ? deps_.makePlatform() : createPlatform();
    actions_ = std::make_unique<RowActions>(*table_, *platform_);
    deps_.events.openSettings = [this] { return openSettings(); };
    events_ = new WindowEvents(*table_, *this, ui_, [this] { return protocolIndex(); }, deps_.events);
    events_->followInventory(monitor_->inventoryWatch());
    sites_ = std::make_unique<WindowSites>(*this, *table_, *ui_.deviceList, deps_.makeBrokerClient);
    connect(sites_.get(), &WindowSites::changed, this, &MainWindow::refreshStatus);
    if (deps_.sitesAtStart) sites_->connectTo(*deps_.sitesAtStart);
    connectHandlers();
    connectKeyboard();
    connectMonitor();
    afterFirstFrame(*this, &Application::setIconFromTheme);
    // Read on a thread of the pool once the window is drawn: the registry is
    // megabytes of text, and on two cores its reading would take one from the
    // window's start-up.
    afterFirstFrame(*this, [this] {
        loadVendorRegistryInBackground(this, deps_.vendorRegistryDirectory,
                                       [this](std::shared_ptr<const VendorRegistry> registry) {
                                           list_->setVendorRegistry(std::move(registry));
                                       });
    });
    startFirstScan();
    restoreRemembered();
}

// Defined here, where RowActions is a complete type: the header only forward-declares it, and its
// unique_ptr needs the full type to delete it.
MainWindow::~MainWindow() = default;

void MainWindow::fillSelectors() {
    // Each entry carries its choice's index: the protocols in catalogue order, then "All protocols".
    for (const int index : kProtocolIndexes) ui_.protocolSelector->addItem(protocolLabel(index), index);
    ui_.protocolSelector->addItem(ScanChoice::all().label(), ScanChoice::all().index());
    ui_.protocolSelector->setCurrentIndex(0);
    fillInterfaceSelector(*ui_.interfaceSelector, firstScan_.addresses);
}

void MainWindow::followInterfaces() {
    if (::followInterfaces(*ui_.interfaceSelector, deps_.localAddresses())) showChosenAddress();
}

// Qt does not support exceptions passing out of a slot through the event loop, so a new handler
// that may throw should be connected through this.
std::function<void()> MainWindow::guarded(void (MainWindow::*handler)()) {
    return [this, handler] { runGuarded([&] { (this->*handler)(); }); };
}

void MainWindow::connectHandlers() {
    // Every handler runs under the guard: what it throws is shown, the window goes on.
    connect(ui_.discoverButton, &QPushButton::clicked, this, guarded(&MainWindow::discover));
    connect(ui_.aboutButton, &QPushButton::clicked, this, guarded(&MainWindow::showAboutBox));
    connect(ui_.interfaceSelector, &EditableComboBox::changed, this,
            guarded(&MainWindow::showChosenAddress));
    connect(ui_.deviceList, &QAbstractItemView::doubleClicked, this, guarded(&MainWindow::openSelectedRow));
    connect(ui_.deviceList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { ui_.rowMenu->popup(ui_.deviceList->viewport()->mapToGlobal(position)); });
    connect(ui_.copyHostNameAction, &QAction::triggered, this, guarded(&MainWindow::copyHostName));
    connect(ui_.copyMacAction, &QAction::triggered, this, guarded(&MainWindow::copyMacAddress));
    connect(ui_.copyExtraInfoAction, &QAction::triggered, this, guarded(&MainWindow::copyExtraInfo));
    connect(ui_.goToUpdateAction, &QAction::triggered, this, guarded(&MainWindow::goToUpdatePage));
    connect(ui_.openRowAction, &QAction::triggered, this, guarded(&MainWindow::openSelectedRowWithoutShift));
    connect(ui_.openSshConsoleAction, &QAction::triggered, this, guarded(&MainWindow::openSshConsole));
    // The open entry names what a double click on this row does.
    connect(ui_.rowMenu, &QMenu::aboutToShow, this, [this] {
        const QString opening = actions_->openingText(selectedRow(), protocolIndex());
        ui_.openRowAction->setText((opening.isEmpty() ? QStringLiteral("Open web page") : opening) +
                                   QStringLiteral("\tDouble click"));
    });
    connect(rediscoverTimer_, &QTimer::timeout, this, &MainWindow::discoverAgain);
    connect(interfaceWatch_, &QTimer::timeout, this, &MainWindow::followInterfaces);
    interfaceWatch_->start();
    // Turned on, it takes effect now for the scan in force; turned off, the
    // rows stay as they are until the next scan.
    connect(ui_.keepDiscoveringBox, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            table_->setMergeRepeatedAnswers(true);
            rediscoverTimer_->start();
        } else {
            rediscoverTimer_->stop();
        }
        monitor_->setKeepDiscovering(on);
    });
    connect(ui_.copyIPAction, &QAction::triggered, this, guarded(&MainWindow::copyIP));
    connect(ui_.copyRowAction, &QAction::triggered, this, guarded(&MainWindow::copyRow));
    connect(ui_.exportButton, &QPushButton::clicked, this, guarded(&MainWindow::exportList));
    connect(ui_.filterEdit, &QLineEdit::textChanged, list_, &DeviceListProxy::setFilterText);
    connect(ui_.filterEdit, &QLineEdit::textChanged, this, &MainWindow::refreshStatus);
    connect(ui_.filterEdit, &QLineEdit::textChanged, &events_->pane(), &HistoryPane::setFilterText);
    connect(events_, &WindowEvents::deviceChosen, this, &MainWindow::selectDevice);
    connect(events_, &WindowEvents::noticeChanged, this, &MainWindow::refreshStatus);
    connect(&statusTimer_, &QTimer::timeout, this, &MainWindow::refreshStatus);
    statusTimer_.start(500);
}

void MainWindow::connectKeyboard() {
    connect(new QShortcut(Qt::Key_F5, this), &QShortcut::activated, this, guarded(&MainWindow::discover));
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
        ui_.filterEdit->setFocus(Qt::ShortcutFocusReason);
        ui_.filterEdit->selectAll();
    });
    // Escape in the filter box clears it.
    connect(new QShortcut(Qt::Key_Escape, ui_.filterEdit, nullptr, nullptr, Qt::WidgetShortcut), &QShortcut::activated,
            ui_.filterEdit, &QLineEdit::clear);
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this, guarded(&MainWindow::exportList));
    // Ctrl+C copies the row while the list has the focus; elsewhere it copies text.
    ui_.deviceList->addAction(ui_.copyRowAction);
    ui_.copyRowAction->setShortcutContext(Qt::WidgetShortcut);
    ui_.deviceList->installEventFilter(this);
    ui_.statusLabel->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_.statusLabel && event->type() == QEvent::Resize) showStatusLine();
    if (watched != ui_.deviceList || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter is the double click; with Shift held that opens the ssh console.
        runGuarded([this] { openSelectedRow(); });
        return true;
    case Qt::Key_Menu: {
        const QModelIndex current = ui_.deviceList->currentIndex();
        const QRect row = current.isValid() ? ui_.deviceList->visualRect(current) : QRect();
        ui_.rowMenu->popup(ui_.deviceList->viewport()->mapToGlobal(row.isValid() ? row.bottomLeft() : QPoint(0, 0)));
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

MainWindow::FirstScan MainWindow::startFirstScanEngine() {
    // The receive handlers are the engine's: it routes each datagram by the
    // protocol index to its decoder, which fills the table this list shows.
    // Started before the controls are made, the probe is on its way while
    // they are; the messages it brings wait for the message loop.
    FirstScan first;
    first.addresses = deps_.localAddresses();
    first.bindAddress = firstInterfaceAddress(first.addresses);
    try {
        table_->setMergeRepeatedAnswers(false);
        scanner_->startScan(ScanChoice::fromIndex(kProtocolIndexes.front()), first.bindAddress);
    } catch (const ScanError& error) {
        first.error = error;
        first.failure = std::current_exception();
    } catch (...) {
        first.failure = std::current_exception();
    }
    return first;
}

void MainWindow::startFirstScan() {
    const LocalisedCaptions captions = captionsFor(deps_.primaryLanguage());
    ui_.yourIPLabel->setText(captions.yourIP);
    ui_.aboutButton->setText(captions.about);
    ui_.protocolCaption->setText(captions.protocol);
    ui_.addressLabel->setText(deps_.localIP());
    // What the selectors show is what the scan took; with "Keep discovering"
    // off, the first scan probes once.
    scanBindAddress_ = firstScan_.bindAddress;
    ui_.deviceList->setColumnHidden(DeviceTable::ProtocolColumn, !scanner_->choice().isAll());
    scanClock_.start();
    monitor_->scanStarted();
    scanError_ = firstScan_.error;
    refreshStatus();
    // The window opens on any machine: a first scan that fails (no network
    // yet, a port in use) is reported over the open window once the message
    // loop runs, and "Discover..." tries again.
    if (!firstScan_.failure) return;
    try {
        std::rethrow_exception(std::exchange(firstScan_.failure, nullptr));
    } catch (...) {
        afterFirstFrame(*this, [message = currentExceptionMessage()] { ShowException(message); });
    }
}

// The protocol of the scanner's current choice, not the selector's, which may have been changed
// since without a new scan.
int MainWindow::protocolIndex() const { return scanner_->choice().index(); }

int MainWindow::selectedRow() const {
    const QModelIndexList rows = ui_.deviceList->selectionModel()->selectedRows();
    // The selection counts rows as filtered and sorted, while RowActions works on the table. If
    // the filter leaves only table row 7, the list's row 0 is selected and 7 is returned.
    return rows.isEmpty() ? -1 : list_->tableRow(rows.first().row());
}

void MainWindow::discover() {
    // Text typed into a selector names an entry, or nothing is scanned and the
    // user is told why; the scan in force goes on.
    followInterfaces();
    const std::optional<ScanChoice> chosen = chosenProtocol(*ui_.protocolSelector);
    if (!chosen) return ShowException(protocolProblem(ui_.protocolSelector->currentText()));
    const int interfaceBefore = ui_.interfaceSelector->currentIndex();
    const InterfaceChoice where = chosenInterface(*ui_.interfaceSelector);
    if (ui_.interfaceSelector->currentIndex() != interfaceBefore) showChosenAddress();
    if (!where.bindAddress) return ShowException(where.problem);
    const ScanChoice choice = *chosen;
    const QString bindAddress = *where.bindAddress;
    scanBindAddress_ = bindAddress;
    ui_.deviceList->setColumnHidden(DeviceTable::ProtocolColumn, !choice.isAll());
    rediscoverFailing_ = false;
    // Probing again, a device that appends a row with each answer keeps one.
    table_->setMergeRepeatedAnswers(ui_.keepDiscoveringBox->isChecked());
    if (ui_.keepDiscoveringBox->isChecked()) rediscoverTimer_->start();
    const ScanStatus before = scanner_->status();
    datagramsBeforeScan_ = before.datagrams;
    engineDropsBeforeScan_ = before.engineDrops;
    scanError_.reset();
    scanClock_.start();
    monitor_->scanStarted();
    try {
        scanner_->startScan(choice, bindAddress);
    } catch (const ScanError& error) {
        scanError_ = error;
        refreshStatus();
        throw;
    }
    refreshStatus();
}

void MainWindow::refreshStatus() {
    const ScanStatus status = scanner_->status();
    const ScanChoice choice = scanner_->choice();
    const qint64 heard = status.datagrams - datagramsBeforeScan_;
    const ScanCounts counts{.shownRows = list_->rowCount(),
                            .totalRows = table_->count(),
                            .filtered = !list_->filterText().isEmpty(),
                            .datagrams = heard,
                            .kernelDrops = status.kernelDrops,
                            .engineDrops = status.engineDrops - engineDropsBeforeScan_,
                            .maxRows = table_->maxRows(),
                            .rowsNotListed = table_->rowsNotListed(),
                            .goneRows = table_->goneCount(),
                            .notes = table_->rowsNotes()};
    statusWhere_ = listeningText(choice.isListed() ? choice.label() : protocolLabel(0), status);
    statusCounts_ = countsText(counts) + sites_->statusText();
    if (const QString newRows = newRowsText(monitor_->rowsNewSinceSeen()); !newRows.isEmpty())
        statusCounts_ += QStringLiteral(", ") + newRows;
    showStatusLine();

    const quint16 port = status.multicastOpen ? status.multicastPort
                         : status.endpointOpen    ? status.endpointPort
                                                  : protocolPort(choice.index());
    // A port held by another program, of the scan or (of a scan of every
    // protocol) of one of its protocols; other refused binds (an address this
    // machine does not have) are not that cause.
    const ScanError* held = scanError_ ? scanError_->heldPort() : nullptr;
    QuietFacts facts{.portRefused = held != nullptr,
                     .port = held ? held->port() : port,
                     .holders = held ? held->holders() : std::vector<PortHolder>{},
                     .interfacesUp = status.interfacesUp,
                     .linksUp = status.linksUp,
                     .refusedJoins = status.refusedJoins,
                     .group = status.group,
                     .quietSeconds = int(scanClock_.isValid() ? scanClock_.elapsed() / 1000 : 0)};
    QString hint;
    if (scanError_) {
        hint = failedScanHint(*scanError_, facts);
    } else if (facts.interfacesUp == 0 || facts.linksUp == 0) {
        // Every link went down under a scan that heard before: its rows grey.
        hint = knownCause(facts);
    } else if (heard == 0 && facts.quietSeconds >= kQuietSecondsBeforeHint) {
        facts.chosenAddress = status.bindAddress;
        hint = quietHint(facts);
    }
    if (hint.isEmpty()) hint = events_->notice();
    if (hint.isEmpty()) hint = interfaceChoiceNote(choice, scanBindAddress_);
    // The list held against an inventory says so on a line of its own.
    hint = summaryAndHint(monitor_->inventoryText(), hint);
    ui_.hintLabel->setText(hint);
    ui_.hintLabel->setToolTip(hint);
}

void MainWindow::showStatusLine() {
    QLabel* label = ui_.statusLabel;
    label->setText(fitStatusLine(statusWhere_, statusCounts_, label->fontMetrics(), label->contentsRect().width()));
    label->setToolTip(statusWhere_ + QStringLiteral(" \u2014 ") + statusCounts_);
}

void MainWindow::discoverAgain() {
    monitor_->roundStarted();
    table_->startRound(QDateTime::currentDateTimeUtc());
    events_->startRound();
    try {
        scanner_->probeAgain();
        rediscoverFailing_ = false;
    } catch (const ScanError& error) {
        if (!std::exchange(rediscoverFailing_, true)) ShowException(error.message());
    }
}

void MainWindow::selectDevice(const ListedDevice& device) {
    const int listRow = list_->listRow(findDeviceRow(*table_, device));
    if (listRow < 0) return;
    const QModelIndex row = list_->index(listRow, 0);
    ui_.deviceList->setCurrentIndex(row);
    ui_.deviceList->scrollTo(row);
}

void MainWindow::showChosenAddress() {
    int index = ui_.interfaceSelector->currentIndex();
    if (index == 0 && ui_.interfaceSelector->count() > 1) index = 1;
    ui_.addressLabel->setText(interfaceAddressOf(*ui_.interfaceSelector, index));
}

void MainWindow::showAboutBox() {
    AboutBox about(this);
    // Modal, but exec() runs its own event loop, so the status and rediscovery timers keep firing
    // while the box is open.
    about.exec();
}

// A launch that could not start is said over the window: which, and why.
void MainWindow::openSelectedRow() { reportLaunch(actions_->doubleClick(selectedRow(), protocolIndex())); }
void MainWindow::copyMacAddress() { actions_->copyMacAddress(selectedRow()); }
void MainWindow::copyExtraInfo() { actions_->copyExtraInfo(selectedRow()); }
// The menu entry calls open() and not doubleClick(), so the choice of the entry alone decides what
// opens.
void MainWindow::openSelectedRowWithoutShift() { reportLaunch(actions_->open(selectedRow(), protocolIndex())); }
void MainWindow::openSshConsole() { reportLaunch(actions_->openSshConsole(selectedRow())); }
void MainWindow::goToUpdatePage() { reportLaunch(actions_->goToUpdate(selectedRow())); }

void MainWindow::reportLaunch(const QString& failures) {
    if (!failures.isEmpty()) ShowException(failures);
}
void MainWindow::copyHostName() { actions_->copyHostName(selectedRow()); }
void MainWindow::copyIP() { actions_->copyIP(selectedRow()); }
void MainWindow::copyRow() { actions_->copyRow(selectedRow()); }

void MainWindow::exportList() {
    std::vector<RowState> states;
    const std::vector<DeviceRow> rows = list_->shownRows(&states);
    ExtraColumns extra = joinedColumns(stateColumns(states), table_->remoteRowCount() > 0 ? siteColumn(rows) : ExtraColumns{});
    exportRows(this, deps_.chooseExportFile ? deps_.chooseExportFile : chooseExportFileByDialog, rows,
               {.choice = scanner_->choice(), .interfaceAddress = chosenInterfaceAddress()}, extra);
}

QString MainWindow::chosenInterfaceAddress() const {
    const int index = ui_.interfaceSelector->currentIndex();
    return index >= 0 ? interfaceAddressOf(*ui_.interfaceSelector, index) : QStringLiteral("0.0.0.0");
}
