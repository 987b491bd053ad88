#include "ui/MainWindow.h"

#include "scan/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "ui/AnchorLayout.h"
#include "ui/EditableComboBox.h"
#include "ui/ErrorBox.h"
#include "ui/RowActions.h"
#include "ui/AboutBox.h"

#include <QAction>
#include <QCheckBox>
#include <QStyledItemDelegate>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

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
    : QWidget(parent), deps_(std::move(dependencies)), table_(new DeviceTable(this)) {
    buildControls();
    fillSelectors();
    table_->setLocalAddressQuery(deps_.localIP);
    scanner_ = deps_.makeScanner(*table_);
    platform_ = deps_.makePlatform ? deps_.makePlatform() : createPlatform();
    actions_ = std::make_unique<RowActions>(*table_, *platform_);
    connectHandlers();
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

    auto* layout = new AnchorLayout(this, DesignSize);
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
    deviceList->setModel(table_);
    deviceList->header()->setStretchLastSection(false);
    deviceList->header()->setSectionsMovable(false);
    const int columnWidths[DeviceTable::ColumnCount] = {90, 120, 120, 400, 150};
    for (int column = 0; column < DeviceTable::ColumnCount; ++column)
        deviceList->header()->resizeSection(column, columnWidths[column]);
    // Shown while the list holds rows of every protocol.
    deviceList->setColumnHidden(DeviceTable::ProtocolColumn, true);
    deviceList->setItemDelegate(new GoneRowsGreyed(deviceList));
    layout->addWidget(deviceList, {8, 112, 768, 157}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);

    interfaceSelector = named(new EditableComboBox(this), "ComboBox_NetworkInterfaces");
    interfaceSelector->setFont(tahoma(cell14));
    layout->addWidget(interfaceSelector, {350, 75, 120, 22}, leftTop);

    protocolSelector = named(new EditableComboBox(this), "ComboBoxProtocols");
    protocolSelector->setFont(tahoma(cell14));
    layout->addWidget(protocolSelector, {8, 75, 140, 22}, leftTop);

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

    resize(DesignSize);
    discoverButton->setFocus();
}

void MainWindow::fillSelectors() {
    for (int index = 0; index <= kAllProtocols; ++index) protocolSelector->addItem(protocolLabel(index));
    protocolSelector->setCurrentIndex(0);

    interfaceSelector->addItem(QStringLiteral("0.0.0.0"));
    for (const QString& address : deps_.localAddresses()) interfaceSelector->addItem(address);
    interfaceSelector->setCurrentIndex(interfaceSelector->count() > 1 ? 1 : 0);
}

void MainWindow::connectHandlers() {
    // Every handler runs under the guard: what it throws is shown, the window goes on.
    auto guard = [this](void (MainWindow::*handler)()) { return [this, handler] { runGuarded([&] { (this->*handler)(); }); }; };
    connect(discoverButton, &QPushButton::clicked, this, guard(&MainWindow::discover));
    connect(aboutButton, &QPushButton::clicked, this, guard(&MainWindow::showAboutBox));
    connect(interfaceSelector, &EditableComboBox::changed, this,
            guard(&MainWindow::showChosenAddress));
    connect(deviceList, &QAbstractItemView::doubleClicked, this, guard(&MainWindow::openSelectedRow));
    connect(deviceList, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { rowMenu->popup(deviceList->viewport()->mapToGlobal(position)); });
    connect(copyHostNameAction, &QAction::triggered, this, guard(&MainWindow::copyHostName));
    connect(copyMacAction, &QAction::triggered, this, guard(&MainWindow::copyMacAddress));
    connect(copyExtraInfoAction, &QAction::triggered, this, guard(&MainWindow::copyExtraInfo));
    connect(goToUpdateAction, &QAction::triggered, this, guard(&MainWindow::goToUpdatePage));
    connect(rediscoverTimer_, &QTimer::timeout, this, &MainWindow::discoverAgain);
    // Turned on, it takes effect now for the scan in force; turned off, the
    // rows stay as they are until the next scan.
    connect(keepDiscoveringBox, &QCheckBox::toggled, this, [this](bool on) {
        if (on) rediscoverTimer_->start();
        else rediscoverTimer_->stop();
    });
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

int MainWindow::protocolIndex() const { return scanner_->protocolIndex(); }

int MainWindow::selectedRow() const {
    const QModelIndexList rows = deviceList->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void MainWindow::discover() {
    const int protocol = protocolSelector->currentIndex();
    const QString bindAddress =
        interfaceSelector->currentIndex() >= 1 ? interfaceSelector->currentText() : QString();
    deviceList->setColumnHidden(DeviceTable::ProtocolColumn, protocol != kAllProtocols);
    rediscoverFailing_ = false;
    if (keepDiscoveringBox->isChecked()) rediscoverTimer_->start();
    scanner_->startScan(protocol, bindAddress);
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
