#include "ui/MainWindow.h"

#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "table/TableWriters.h"
#include "scan/UdpReceiver.h"
#include "ui/AnchorLayout.h"
#include "ui/DeviceListProxy.h"
#include "ui/EditableComboBox.h"
#include "ui/ErrorBox.h"
#include "ui/RowActions.h"
#include "ui/StatusLine.h"
#include "ui/AboutBox.h"

#include <QAction>
#include <QCheckBox>
#include <QStyledItemDelegate>
#include <QFileDialog>
#include <QFutureWatcher>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QSaveFile>
#include <QScrollBar>
#include <QShortcut>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTimer>
#include <QTreeView>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <utility>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

const QColor kDesignText(0, 0, 255);
const QColor kDesignBackground(160, 160, 164);
const QColor kTitleBackground(128, 128, 128);

// Tahoma's ascent and descent together are 1.207 em: a font of cell height c
// (characters with their internal leading) has characters of c / 1.207.
int characterHeightOfCell(int cell) { return static_cast<int>(std::lround(cell / 1.207)); }

QFont tahoma(int characterHeight, bool bold = false) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(characterHeight);
    font.setBold(bold);
    return font;
}

template <class Widget>
Widget* named(Widget* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

struct Captions {
    QString yourIP;
    QString about;
    QString protocol;
};

Captions captionsFor(int primaryLanguage) {
    switch (primaryLanguage) {
    case PrimaryLanguage::Spanish:
        return {QStringLiteral("Su dirección IP es:"), QStringLiteral("Acerca de Tavelorn"), QStringLiteral("Protocolo")};
    case PrimaryLanguage::Portuguese:
        return {QStringLiteral("Seu endereço IP é:"), QStringLiteral("Sobre Tavelorn"), QStringLiteral("Protocolo")};
    default:
        return {QStringLiteral("Your IP is:"), QStringLiteral("About"), QStringLiteral("Protocol:")};
    }
}

// Rows that stopped answering ("Keep discovering") show in the disabled text colour.
class GoneRowsGreyed : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!index.data(DeviceTable::GoneRole).toBool()) return;
        const QColor grey = option->palette.color(QPalette::Disabled, QPalette::Text);
        option->palette.setColor(QPalette::Text, grey);
        option->palette.setColor(QPalette::HighlightedText, grey);
    }
};

}  // namespace

int primaryLanguageOf(const QLocale& locale) {
    switch (locale.language()) {
    case QLocale::Spanish: return PrimaryLanguage::Spanish;
    case QLocale::Portuguese: return PrimaryLanguage::Portuguese;
    case QLocale::English: return PrimaryLanguage::English;
    case QLocale::German: return PrimaryLanguage::German;
    default: return PrimaryLanguage::Neutral;
    }
}

int userPrimaryLanguage() {
#ifdef Q_OS_WIN
    return GetUserDefaultLangID() & 0x3FF;
#else
    return primaryLanguageOf(QLocale::system());
#endif
}

MainWindow::MainWindow(MainWindowDependencies dependencies, QWidget* parent)
    : QWidget(parent), deps_(std::move(dependencies)), table_(new DeviceTable(this)),
      list_(new DeviceListProxy(*table_, this)) {
    buildControls();
    fillSelectors();
    table_->setLocalAddressQuery(deps_.localIP);
    scanner_ = deps_.makeScanner(*table_);
    platform_ = deps_.makePlatform ? deps_.makePlatform() : createPlatform();
    actions_ = std::make_unique<RowActions>(*table_, *platform_);
    connectHandlers();
    connectKeyboard();
    loadVendorRegistry();
    startFirstScan();
}

MainWindow::~MainWindow() = default;

void MainWindow::buildControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tavelorn Multi Lumivesta"));
    setFont(tahoma(11));
    QPalette design = palette();
    design.setColor(QPalette::Window, kDesignBackground);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        design.setColor(role, kDesignText);
    setPalette(design);
    setAutoFillBackground(true);

    auto* layout = new AnchorLayout(this, WindowSize);
    const Qt::Edges leftTop = Qt::LeftEdge | Qt::TopEdge;
    const Qt::Edges topRight = Qt::TopEdge | Qt::RightEdge;
    const int cell14 = characterHeightOfCell(14);

    // Created in tab order: "Discover...", "About", the list, then the selectors.
    discoverButton = named(new QPushButton(QStringLiteral("Discover..."), this), "Button1");
    discoverButton->setFont(tahoma(cell14));
    layout->addWidget(discoverButton, {666, 75, 110, 25}, topRight);

    aboutButton = named(new QPushButton(QStringLiteral("About"), this), "Button_About");
    aboutButton->setFont(tahoma(characterHeightOfCell(13)));
    layout->addWidget(aboutButton, {666, 8, 110, 25}, topRight);

    deviceList = named(new QTreeView(this), "ListView1");
    deviceList->setFont(tahoma(12));
    deviceList->setRootIsDecorated(false);
    deviceList->setItemsExpandable(false);
    deviceList->setUniformRowHeights(true);
    deviceList->setAllColumnsShowFocus(true);
    deviceList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    deviceList->setSelectionBehavior(QAbstractItemView::SelectRows);
    deviceList->setSelectionMode(QAbstractItemView::SingleSelection);
    deviceList->setContextMenuPolicy(Qt::CustomContextMenu);
    deviceList->setModel(list_);
    // The last column takes what the window gives it beyond the designed widths.
    deviceList->header()->setStretchLastSection(true);
    deviceList->header()->setSectionsMovable(false);
    const int columnWidths[DeviceTable::ColumnCount] = {90, 120, 120, 400, 150};
    for (int column = 0; column < DeviceTable::ColumnCount; ++column)
        deviceList->header()->resizeSection(column, columnWidths[column]);
    // Shown while the list holds rows of every protocol.
    deviceList->setColumnHidden(DeviceTable::ProtocolColumn, true);
    deviceList->setItemDelegate(new GoneRowsGreyed(deviceList));
    // A click on a heading sorts by its column, again to reverse, a third time
    // back to the table's own order, which is also the order until the first click.
    deviceList->header()->setSortIndicator(-1, Qt::AscendingOrder);
    deviceList->header()->setSortIndicatorClearable(true);
    deviceList->setSortingEnabled(true);
    layout->addWidget(deviceList, {8, 112, 768, 157}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);

    interfaceSelector = named(new EditableComboBox(this), "ComboBox_NetworkInterfaces");
    interfaceSelector->setFont(tahoma(cell14));
    layout->addWidget(interfaceSelector, {350, 75, 120, 22}, leftTop);

    protocolSelector = named(new EditableComboBox(this), "ComboBoxProtocols");
    protocolSelector->setFont(tahoma(cell14));
    layout->addWidget(protocolSelector, {8, 75, protocolSelectorWidth(), 22}, leftTop);

    setTabOrder(discoverButton, aboutButton);
    setTabOrder(aboutButton, deviceList);
    setTabOrder(deviceList, interfaceSelector);
    setTabOrder(interfaceSelector, protocolSelector);

    titleLabel = named(new QLabel(QStringLiteral("Tavelorn Multi Lumivesta"), this), "Label1");
    titleLabel->setFont(tahoma(32, true));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setAutoFillBackground(true);
    QPalette title = titleLabel->palette();
    title.setColor(QPalette::Window, kTitleBackground);
    titleLabel->setPalette(title);
    layout->addWidget(titleLabel, {0, 0, 757, 47}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
    // The title band lies under "About", which overlaps its right end.
    titleLabel->lower();

    auto addLabel = [&](const char* name, const QString& text, QRect design) {
        auto* label = named(new QLabel(text, this), name);
        label->setFont(tahoma(cell14));
        layout->addWidget(label, design, leftTop, /*sizeToContent=*/true);
        return label;
    };
    protocolCaption = addLabel("LabelProtocol", QStringLiteral("Protocol:"), {8, 55, 49, 14});
    yourIPLabel = addLabel("Label_YourIP", QStringLiteral("Your IP is:"), {180, 53, 56, 14});
    addressLabel = addLabel("LabelIP", QStringLiteral("LabelIP"), {180, 78, 39, 14});
    interfaceLabel = addLabel("Label2", QStringLiteral("Network interface:"), {350, 53, 103, 14});

    keepDiscoveringBox = named(new QCheckBox(QStringLiteral("Keep discovering"), this), "KeepDiscovering");
    keepDiscoveringBox->setFont(tahoma(cell14));
    keepDiscoveringBox->setToolTip(QStringLiteral("Send the probes again every %1 seconds; devices not heard for "
                                                  "three rounds are greyed until they answer again")
                                       .arg(kRediscoverIntervalMs / 1000));
    layout->addWidget(keepDiscoveringBox, {490, 78, 150, 18}, leftTop);
    setTabOrder(protocolSelector, keepDiscoveringBox);
    rediscoverTimer_ = new QTimer(this);
    rediscoverTimer_->setObjectName(QStringLiteral("RediscoverTimer"));
    rediscoverTimer_->setInterval(kRediscoverIntervalMs);

    rowMenu = named(new QMenu(this), "PopupMenu1");
    auto addEntry = [&](const char* name, const QString& text) {
        QAction* action = named(rowMenu->addAction(text), name);
        return action;
    };
    copyHostNameAction = addEntry("Copyhostname1", QStringLiteral("Copy hostname"));
    copyMacAction = addEntry("CopyMAC1", QStringLiteral("Copy MAC"));
    copyExtraInfoAction = addEntry("Copyextrainfo1", QStringLiteral("Copy extra info"));
    goToUpdateAction = addEntry("Gotoupdate1", QStringLiteral("Go to /update"));
    rowMenu->addSeparator();
    copyIPAction = addEntry("CopyIP", QStringLiteral("Copy IP"));
    copyRowAction = addEntry("CopyRow", QStringLiteral("Copy row"));
    copyRowAction->setShortcut(QKeySequence::Copy);

    buildFindAndStatus(layout);
    resize(WindowSize);
    discoverButton->setFocus();
}

void MainWindow::buildFindAndStatus(AnchorLayout* layout) {
    const int cell14 = characterHeightOfCell(14);
    const Qt::Edges leftBottom = Qt::LeftEdge | Qt::BottomEdge;
    const Qt::Edges acrossBottom = Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge;
    const int top = DesignSize.height();

    filterEdit = named(new QLineEdit(this), "FilterEdit");
    filterEdit->setFont(tahoma(cell14));
    filterEdit->setPlaceholderText(QStringLiteral("Filter (Ctrl+F)"));
    filterEdit->setClearButtonEnabled(true);
    layout->addWidget(filterEdit, {8, top + 2, 180, 22}, leftBottom);

    statusLabel = named(new QLabel(this), "StatusLabel");
    statusLabel->setFont(tahoma(cell14));
    statusLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(statusLabel, {196, top + 5, 462, 16}, acrossBottom);

    exportButton = named(new QPushButton(QStringLiteral("Export..."), this), "ExportButton");
    exportButton->setFont(tahoma(cell14));
    exportButton->setToolTip(QStringLiteral("Save the list as shown to a CSV or JSON file (Ctrl+S)"));
    layout->addWidget(exportButton, {666, top + 1, 110, 25}, Qt::RightEdge | Qt::BottomEdge);

    hintLabel = named(new QLabel(this), "HintLabel");
    hintLabel->setFont(tahoma(cell14));
    hintLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(hintLabel, {8, top + 28, 768, 16}, acrossBottom);

    // After the designed controls, in the order they sit.
    setTabOrder(keepDiscoveringBox, filterEdit);
    setTabOrder(filterEdit, exportButton);
}

int MainWindow::protocolSelectorWidth() const {
    // Wide enough for the longest label, up to the labels beside it; the
    // drop-down list shows every label whole in any case.
    constexpr int designed = 140, room = 172;
    const QFontMetrics metrics(protocolSelector->font());
    int longest = 0;
    for (int index = 0; index < kProtocolCount; ++index)
        longest = std::max(longest, metrics.horizontalAdvance(protocolLabel(index)));
    QStyleOptionComboBox option;
    option.initFrom(protocolSelector);
    option.editable = true;
    option.rect = QRect(0, 0, designed, 22);
    const int field =
        protocolSelector->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField).width();
    constexpr int textMargins = 6;  // the field's own margins and cursor
    protocolSelector->view()->setMinimumWidth(longest + 2 * textMargins + protocolSelector->view()->verticalScrollBar()->sizeHint().width());
    return std::clamp(longest + textMargins + (designed - field), designed, room);
}

void MainWindow::fillSelectors() {
    for (int index = 0; index <= ScanChoice::all().index(); ++index) protocolSelector->addItem(protocolLabel(index));
    protocolSelector->setCurrentIndex(0);

    interfaceSelector->addItem(QStringLiteral("0.0.0.0"));
    for (const QString& address : deps_.localAddresses()) interfaceSelector->addItem(address);
    interfaceSelector->setCurrentIndex(interfaceSelector->count() > 1 ? 1 : 0);
}

std::function<void()> MainWindow::guarded(void (MainWindow::*handler)()) {
    return [this, handler] { runGuarded([&] { (this->*handler)(); }); };
}

void MainWindow::connectHandlers() {
    // Every handler runs under the guard: what it throws is shown, the window goes on.
    connect(discoverButton, &QPushButton::clicked, this, guarded(&MainWindow::discover));
    connect(aboutButton, &QPushButton::clicked, this, guarded(&MainWindow::showAboutBox));
    connect(interfaceSelector, &EditableComboBox::changed, this,
            guarded(&MainWindow::showChosenAddress));
    connect(deviceList, &QAbstractItemView::doubleClicked, this, guarded(&MainWindow::openSelectedRow));
    connect(deviceList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { rowMenu->popup(deviceList->viewport()->mapToGlobal(position)); });
    connect(copyHostNameAction, &QAction::triggered, this, guarded(&MainWindow::copyHostName));
    connect(copyMacAction, &QAction::triggered, this, guarded(&MainWindow::copyMacAddress));
    connect(copyExtraInfoAction, &QAction::triggered, this, guarded(&MainWindow::copyExtraInfo));
    connect(goToUpdateAction, &QAction::triggered, this, guarded(&MainWindow::goToUpdatePage));
    connect(rediscoverTimer_, &QTimer::timeout, this, &MainWindow::discoverAgain);
    // Turned on, it takes effect now for the scan in force; turned off, the
    // rows stay as they are until the next scan.
    connect(keepDiscoveringBox, &QCheckBox::toggled, this, [this](bool on) {
        if (on) {
            table_->setMergeRepeatedAnswers(true);
            rediscoverTimer_->start();
        } else {
            rediscoverTimer_->stop();
        }
    });
    connect(copyIPAction, &QAction::triggered, this, guarded(&MainWindow::copyIP));
    connect(copyRowAction, &QAction::triggered, this, guarded(&MainWindow::copyRow));
    connect(exportButton, &QPushButton::clicked, this, guarded(&MainWindow::exportList));
    connect(filterEdit, &QLineEdit::textChanged, list_, &DeviceListProxy::setFilterText);
    connect(filterEdit, &QLineEdit::textChanged, this, &MainWindow::refreshStatus);
    connect(&statusTimer_, &QTimer::timeout, this, &MainWindow::refreshStatus);
    statusTimer_.start(500);
}

void MainWindow::connectKeyboard() {
    connect(new QShortcut(Qt::Key_F5, this), &QShortcut::activated, this, guarded(&MainWindow::discover));
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
        filterEdit->setFocus(Qt::ShortcutFocusReason);
        filterEdit->selectAll();
    });
    connect(new QShortcut(QKeySequence::Save, this), &QShortcut::activated, this, guarded(&MainWindow::exportList));
    // Ctrl+C copies the row while the list has the focus; elsewhere it copies text.
    deviceList->addAction(copyRowAction);
    copyRowAction->setShortcutContext(Qt::WidgetShortcut);
    deviceList->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != deviceList || event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    switch (key->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Enter is the double click; with Shift held that opens the ssh console.
        runGuarded([this] { openSelectedRow(); });
        return true;
    case Qt::Key_Menu: {
        const QModelIndex current = deviceList->currentIndex();
        const QRect row = current.isValid() ? deviceList->visualRect(current) : QRect();
        rowMenu->popup(deviceList->viewport()->mapToGlobal(row.isValid() ? row.bottomLeft() : QPoint(0, 0)));
        return true;
    }
    default:
        return QWidget::eventFilter(watched, event);
    }
}

void MainWindow::loadVendorRegistry() {
    auto* watcher = new QFutureWatcher<VendorRegistry>(this);
    connect(watcher, &QFutureWatcher<VendorRegistry>::finished, this, [this, watcher] {
        list_->setVendorRegistry(std::make_shared<const VendorRegistry>(watcher->result()));
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run([directory = deps_.vendorRegistryDirectory] {
        return ::loadVendorRegistry(directory);
    }));
}

void MainWindow::startFirstScan() {
    // The receive handlers are the engine's: it routes each datagram by the
    // protocol index to its decoder, which fills the table this list shows.
    const Captions captions = captionsFor(deps_.primaryLanguage() & 0x3FF);
    yourIPLabel->setText(captions.yourIP);
    aboutButton->setText(captions.about);
    protocolCaption->setText(captions.protocol);
    addressLabel->setText(deps_.localIP());
    // The window opens on any machine: a first scan that fails (no network
    // yet, a port in use) is reported over the open window once the message
    // loop runs, and "Discover..." tries again.
    try {
        discover();
    } catch (...) {
        QTimer::singleShot(0, this, [message = currentExceptionMessage()] { ShowException(message); });
    }
}

int MainWindow::protocolIndex() const { return scanner_->choice().index(); }

int MainWindow::selectedRow() const {
    const QModelIndexList rows = deviceList->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : list_->tableRow(rows.first().row());
}

void MainWindow::discover() {
    const ScanChoice choice = ScanChoice::fromIndex(protocolSelector->currentIndex());
    const QString bindAddress =
        interfaceSelector->currentIndex() >= 1 ? interfaceSelector->currentText() : QString();
    deviceList->setColumnHidden(DeviceTable::ProtocolColumn, !choice.isAll());
    rediscoverFailing_ = false;
    // Probing again, a device that appends a row with each answer keeps one.
    table_->setMergeRepeatedAnswers(keepDiscoveringBox->isChecked());
    if (keepDiscoveringBox->isChecked()) rediscoverTimer_->start();
    const ScanStatus before = scanner_->status();
    datagramsBeforeScan_ = before.datagrams;
    engineDropsBeforeScan_ = before.engineDrops;
    scanError_.clear();
    scanClock_.start();
    try {
        scanner_->startScan(choice, bindAddress);
    } catch (const ScanError& error) {
        scanError_ = error.message();
        refreshStatus();
        throw;
    }
    refreshStatus();
}

void MainWindow::refreshStatus() {
    const ScanStatus status = scanner_->status();
    const ScanChoice choice = scanner_->choice();
    const qint64 heard = status.datagrams - datagramsBeforeScan_;

    ListeningFacts where{.protocolLabel = choice.isListed() ? choice.label() : protocolLabel(0),
                         .endpointOpen = status.endpointOpen,
                         .endpointPort = status.endpointPort,
                         .bindAddress = status.bindAddress,
                         .multicastOpen = status.multicastOpen,
                         .group = status.group,
                         .multicastPort = status.multicastPort,
                         .interfaces = status.interfaces,
                         .protocolsListening = status.protocolsListening};
    const ScanCounts counts{.shownRows = list_->rowCount(),
                            .totalRows = table_->count(),
                            .filtered = !list_->filterText().isEmpty(),
                            .datagrams = heard,
                            .kernelDrops = status.kernelDrops,
                            .engineDrops = status.engineDrops - engineDropsBeforeScan_};
    statusLabel->setText(listeningText(where) + QStringLiteral(" \u2014 ") + countsText(counts));
    statusLabel->setToolTip(statusLabel->text());

    const quint16 port = status.multicastOpen ? status.multicastPort
                         : status.endpointOpen    ? status.endpointPort
                                                  : protocolPort(choice.index());
    // A refused bind names who holds the port when the port is in use; other
    // refusals (an address this machine does not have) are not that cause.
    QuietFacts facts{.portRefused = scanError_.startsWith(QLatin1String(kBindRefused)) &&
                                    scanError_.contains(QLatin1String(" is held by ")),
                     .port = port,
                     .interfacesUp = status.interfacesUp,
                     .refusedJoins = status.refusedJoins,
                     .group = status.group,
                     .quietSeconds = int(scanClock_.isValid() ? scanClock_.elapsed() / 1000 : 0)};
    QString hint;
    if (!scanError_.isEmpty()) {
        hint = failedScanHint(scanError_, facts);
    } else if (heard == 0 && facts.quietSeconds >= kQuietSecondsBeforeHint) {
        facts.chosenAddress = status.bindAddress;
        hint = quietHint(facts);
    }
    hintLabel->setText(hint);
    hintLabel->setToolTip(hint);
}

void MainWindow::discoverAgain() {
    table_->startRound(QDateTime::currentDateTimeUtc());
    try {
        scanner_->probeAgain();
        rediscoverFailing_ = false;
    } catch (const ScanError& error) {
        if (!std::exchange(rediscoverFailing_, true)) ShowException(error.message());
    }
}

void MainWindow::showChosenAddress() {
    int index = interfaceSelector->currentIndex();
    if (index == 0 && interfaceSelector->count() > 1) index = 1;
    addressLabel->setText(interfaceSelector->itemText(index));
}

void MainWindow::showAboutBox() {
    AboutBox about(this);
    about.exec();
}

void MainWindow::openSelectedRow() { actions_->doubleClick(selectedRow(), protocolIndex()); }
void MainWindow::copyMacAddress() { actions_->copyMacAddress(selectedRow()); }
void MainWindow::copyExtraInfo() { actions_->copyExtraInfo(selectedRow()); }
void MainWindow::goToUpdatePage() { actions_->goToUpdate(selectedRow()); }
void MainWindow::copyHostName() { actions_->copyHostName(selectedRow()); }
void MainWindow::copyIP() { actions_->copyIP(selectedRow()); }
void MainWindow::copyRow() { actions_->copyRow(selectedRow()); }

void MainWindow::exportList() {
    const QString path = deps_.chooseExportFile
                             ? deps_.chooseExportFile(this)
                             : QFileDialog::getSaveFileName(this, QStringLiteral("Export the list"), QString(),
                                                            QStringLiteral("CSV (*.csv);;JSON (*.json)"));
    if (path.isEmpty()) return;
    const std::vector<DeviceRow> rows = list_->shownRows();
    const ScanChoice choice = scanner_->choice();
    const QByteArray contents =
        path.endsWith(QLatin1String(".json"), Qt::CaseInsensitive)
            ? formatJson(choice.index(), choice.listedLabel(),
                         interfaceSelector->currentIndex() >= 1 ? interfaceSelector->currentText()
                                                                         : QStringLiteral("0.0.0.0"),
                         rows)
            : formatCsv(rows, choice.isAll(), CsvCells::SpreadsheetSafe).toUtf8();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(contents) != contents.size() || !file.commit())
        ShowException(QStringLiteral("Could not write %1: %2").arg(path, file.errorString()));
}
