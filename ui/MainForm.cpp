/*
 * Builds the window of a network device scanner in code and turns its clicks into scans and row
 * actions. The constructor makes the table, the controls, the scanner and the row actions in that
 * order, connects the handlers, then starts a first scan. A scan takes the protocol and bind
 * address from the two selectors; the scanner fills the table, and the list shows that table
 * directly, so a row number in the list is also a row number in the table. The popup entries and
 * the double click pass that number to RowActions.
 */
#include "ui/MainForm.h"

#include "scan/DeviceTable.h"
#include "scan/ProtocolTable.h"
#include "ui/AnchorLayout.h"
#include "ui/EditableComboBox.h"
#include "ui/ErrorBox.h"
#include "ui/RowActions.h"
#include "ui/Unit_About.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeView>

#include <cmath>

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

// The size is in pixels and counts the characters without internal leading, so heights given as
// cells must go through characterHeightOfCell first.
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

// Expects the bare primary language, without sublanguage bits; FormCreate masks them off before
// the call. Languages without a case here, German and Neutral among them, get the English
// captions.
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

}  // namespace

// Gives Qt's languages the same numbers that the Windows branch of userPrimaryLanguage yields, so
// captionsFor needs no platform cases. A language not listed becomes Neutral.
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
    // A Windows language identifier holds the primary language in its low ten bits and the
    // sublanguage above them: 0x0C0A & 0x3FF is 0x00A, which is 10, Spanish.
    return GetUserDefaultLangID() & 0x3FF;
#else
    return primaryLanguageOf(QLocale::system());
#endif
}

// The order matters. buildControls hands table_ to the list, makeScanner and RowActions take
// references to the finished table, and FormCreate comes last because its scan needs scanner_ and
// the filled selectors. Of the dependencies only makePlatform may be left unset; the others are
// called without a check. The table is a child of the window, so Qt deletes it.
TForm1::TForm1(MainFormDependencies dependencies, QWidget* parent)
    : QWidget(parent), deps_(std::move(dependencies)), table_(new DeviceTable(this)) {
    buildControls();
    fillSelectors();
    table_->setLocalAddressQuery(deps_.localIP);
    scanner_ = deps_.makeScanner(*table_);
    platform_ = deps_.makePlatform ? deps_.makePlatform() : createPlatform();
    actions_ = std::make_unique<RowActions>(*table_, *platform_);
    connectHandlers();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::buildControls() {
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Tavelorn Multi Lumivesta"));
    setFont(tahoma(11));
    // The controls inherit this palette from the window, so it is set once here; Label1 later
    // replaces its own Window colour.
    QPalette design = palette();
    design.setColor(QPalette::Window, kDesignBackground);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        design.setColor(role, kDesignText);
    setPalette(design);
    setAutoFillBackground(true);

    auto* layout = new AnchorLayout(this, DesignSize);
    const Qt::Edges leftTop = Qt::LeftEdge | Qt::TopEdge;
    const Qt::Edges topRight = Qt::TopEdge | Qt::RightEdge;
    // 14 / 1.207 is 11.6, so a cell of 14 gives characters 12 pixels high; the cell of 13 used for
    // "About" gives 10.8, rounded to 11.
    const int cell14 = characterHeightOfCell(14);

    // Created in tab order: "Discover...", "About", the list, then the selectors.
    Button1 = named(new QPushButton(QStringLiteral("Discover..."), this), "Button1");
    Button1->setFont(tahoma(cell14));
    layout->addWidget(Button1, {666, 75, 110, 25}, topRight);

    Button_About = named(new QPushButton(QStringLiteral("About"), this), "Button_About");
    Button_About->setFont(tahoma(characterHeightOfCell(13)));
    layout->addWidget(Button_About, {666, 8, 110, 25}, topRight);

    ListView1 = named(new QTreeView(this), "ListView1");
    ListView1->setFont(tahoma(12));
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    // Lets the view measure one row and use its height for the rest, which holds only while the
    // rows are equally high.
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    // Without this policy the view does not emit customContextMenuRequested, and the popup
    // connected in connectHandlers would not open.
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    // The model must be set before the column widths below: the header has no sections to resize
    // until a model supplies the columns. It must also precede connectHandlers and selectedRow,
    // which rely on the view's model and selection.
    ListView1->setModel(table_);
    ListView1->header()->setStretchLastSection(false);
    ListView1->header()->setSectionsMovable(false);
    // The loop below reads one width for each column up to DeviceTable::ColumnCount, so a column
    // added to the table needs a width here too.
    const int columnWidths[] = {90, 120, 120, 400};
    for (int column = 0; column < DeviceTable::ColumnCount; ++column)
        ListView1->header()->resizeSection(column, columnWidths[column]);
    layout->addWidget(ListView1, {8, 112, 768, 157}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);

    ComboBox_NetworkInterfaces = named(new EditableComboBox(this), "ComboBox_NetworkInterfaces");
    ComboBox_NetworkInterfaces->setFont(tahoma(cell14));
    layout->addWidget(ComboBox_NetworkInterfaces, {350, 75, 120, 22}, leftTop);

    ComboBoxProtocols = named(new EditableComboBox(this), "ComboBoxProtocols");
    ComboBoxProtocols->setFont(tahoma(cell14));
    layout->addWidget(ComboBoxProtocols, {8, 75, 140, 22}, leftTop);

    setTabOrder(Button1, Button_About);
    setTabOrder(Button_About, ListView1);
    setTabOrder(ListView1, ComboBox_NetworkInterfaces);
    setTabOrder(ComboBox_NetworkInterfaces, ComboBoxProtocols);

    Label1 = named(new QLabel(QStringLiteral("Tavelorn Multi Lumivesta"), this), "Label1");
    Label1->setFont(tahoma(32, true));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setAutoFillBackground(true);
    QPalette title = Label1->palette();
    title.setColor(QPalette::Window, kTitleBackground);
    Label1->setPalette(title);
    layout->addWidget(Label1, {0, 0, 757, 47}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
    // The title band lies under "About", which overlaps its right end.
    Label1->lower();

    auto addLabel = [&](const char* name, const QString& text, QRect design) {
        auto* label = named(new QLabel(text, this), name);
        label->setFont(tahoma(cell14));
        layout->addWidget(label, design, leftTop, /*sizeToContent=*/true);
        return label;
    };
    // The texts of LabelProtocol, Label_YourIP and LabelIP last only until FormCreate puts in the
    // localised captions and the address; Label2 keeps its text.
    LabelProtocol = addLabel("LabelProtocol", QStringLiteral("Protocol:"), {8, 55, 49, 14});
    Label_YourIP = addLabel("Label_YourIP", QStringLiteral("Your IP is:"), {180, 53, 56, 14});
    LabelIP = addLabel("LabelIP", QStringLiteral("LabelIP"), {180, 78, 39, 14});
    Label2 = addLabel("Label2", QStringLiteral("Network interface:"), {350, 53, 103, 14});

    PopupMenu1 = named(new QMenu(this), "PopupMenu1");
    auto addEntry = [&](const char* name, const QString& text) {
        QAction* action = named(PopupMenu1->addAction(text), name);
        return action;
    };
    Copyhostname1 = addEntry("Copyhostname1", QStringLiteral("Copy hostname"));
    CopyMAC1 = addEntry("CopyMAC1", QStringLiteral("Copy MAC"));
    Copyextrainfo1 = addEntry("Copyextrainfo1", QStringLiteral("Copy extra info"));
    Gotoupdate1 = addEntry("Gotoupdate1", QStringLiteral("Go to /update"));

    resize(DesignSize);
    Button1->setFocus();
}

// Positions carry meaning in both selectors. A protocol's position is the index Button1Click
// passes to the scanner, and position 0 of the interfaces is the wildcard, with the machine's own
// addresses after it.
void TForm1::fillSelectors() {
    for (int index = 0; index < kProtocolCount; ++index) ComboBoxProtocols->addItem(protocolLabel(index));
    ComboBoxProtocols->setCurrentIndex(0);

    ComboBox_NetworkInterfaces->addItem(QStringLiteral("0.0.0.0"));
    for (const QString& address : deps_.localAddresses()) ComboBox_NetworkInterfaces->addItem(address);
    // Prefers the first real address to the wildcard: with two local addresses the count is 3 and
    // item 1 is chosen; with none the count is 1 and the wildcard stays.
    ComboBox_NetworkInterfaces->setCurrentIndex(ComboBox_NetworkInterfaces->count() > 1 ? 1 : 0);
}

void TForm1::connectHandlers() {
    // Every handler runs under the guard: what it throws is shown, the window goes on.
    auto guard = [this](void (TForm1::*handler)()) { return [this, handler] { runGuarded([&] { (this->*handler)(); }); }; };
    connect(Button1, &QPushButton::clicked, this, guard(&TForm1::Button1Click));
    connect(Button_About, &QPushButton::clicked, this, guard(&TForm1::Button_AboutClick));
    connect(ComboBox_NetworkInterfaces, &EditableComboBox::Change, this,
            guard(&TForm1::ComboBox_NetworkInterfacesChange));
    connect(ListView1, &QAbstractItemView::doubleClicked, this, guard(&TForm1::ListView1DblClick));
    // For a scroll area this signal gives the position in viewport coordinates. Mapping it through
    // ListView1 itself would shift the menu by the header and the frame.
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& position) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(position)); });
    connect(Copyhostname1, &QAction::triggered, this, guard(&TForm1::Copyhostname1Click));
    connect(CopyMAC1, &QAction::triggered, this, guard(&TForm1::CopyMAC1Click));
    connect(Copyextrainfo1, &QAction::triggered, this, guard(&TForm1::Copyextrainfo1Click));
    connect(Gotoupdate1, &QAction::triggered, this, guard(&TForm1::Gotoupdate1Click));
}

// Runs after connectHandlers, at the end of construction. It replaces the placeholder texts before
// the scan, so they are right even if the scan fails.
void TForm1::FormCreate() {
    // The receive handlers are the engine's: it routes each datagram by the
    // protocol index to its decoder, which fills the table this list shows.
    const Captions captions = captionsFor(deps_.primaryLanguage() & 0x3FF);
    Label_YourIP->setText(captions.yourIP);
    Button_About->setText(captions.about);
    LabelProtocol->setText(captions.protocol);
    LabelIP->setText(deps_.localIP());
    // The window opens on any machine: a first scan that fails (no network
    // yet, a port in use) is reported over the open window once the message
    // loop runs, and "Discover..." tries again.
    try {
        // Called directly and not through the guard, so that an exception reaches the catch below
        // and can be reported later.
        Button1Click();
    } catch (...) {
        // The message is taken here, while the exception is still being handled, because by the
        // time the timer fires it is gone. With the window as context, the call is dropped if the
        // window is destroyed first.
        QTimer::singleShot(0, this, [message = currentExceptionMessage()] { ShowException(message); });
    }
}

// Asks the scanner and not the selector: choosing another protocol starts no scan, so the listed
// rows still belong to the scanner's protocol.
int TForm1::ProtocolIndex() const { return scanner_->ProtocolIndex(); }

// Gives -1 when no row is selected; the handlers below pass it on to RowActions unchanged, so its
// methods have to accept it.
int TForm1::selectedRow() const {
    const QModelIndexList rows = ListView1->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// Reads the selectors at the moment of the click; changing them has no effect on a running scan.
// The wildcard at position 0, like no selection (-1), is passed as an empty bind address.
void TForm1::Button1Click() {
    const int protocol = ComboBoxProtocols->currentIndex();
    const QString bindAddress =
        ComboBox_NetworkInterfaces->currentIndex() >= 1 ? ComboBox_NetworkInterfaces->currentText() : QString();
    scanner_->startScan(protocol, bindAddress);
}

// With the wildcard chosen, the label shows the first local address instead, as the wildcard tells
// the user nothing about the machine. Index 0 of 3 items becomes 1; with the wildcard alone it
// stays 0. This changes the label only and starts no scan.
void TForm1::ComboBox_NetworkInterfacesChange() {
    int index = ComboBox_NetworkInterfaces->currentIndex();
    if (index == 0 && ComboBox_NetworkInterfaces->count() > 1) index = 1;
    LabelIP->setText(ComboBox_NetworkInterfaces->itemText(index));
}

void TForm1::Button_AboutClick() {
    TForm_About about(this);
    about.exec();
}

// The double click also needs the protocol, as what it opens depends on it; the popup entries
// below need just the row.
void TForm1::ListView1DblClick() { actions_->doubleClick(selectedRow(), ProtocolIndex()); }
void TForm1::CopyMAC1Click() { actions_->copyMacAddress(selectedRow()); }
void TForm1::Copyextrainfo1Click() { actions_->copyExtraInfo(selectedRow()); }
void TForm1::Gotoupdate1Click() { actions_->goToUpdate(selectedRow()); }
void TForm1::Copyhostname1Click() { actions_->copyHostName(selectedRow()); }
