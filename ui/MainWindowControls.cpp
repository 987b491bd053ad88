#include "ui/MainWindowControls.h"

#include "protocols/Catalogue.h"
#include "table/DeviceTable.h"
#include "ui/AnchorLayout.h"
#include "ui/EditableComboBox.h"

#include <QAction>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>
#include <cmath>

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

// Wide enough for the longest label, up to the labels beside it; the
// drop-down list shows every label whole in any case.
int protocolSelectorWidth(EditableComboBox* selector) {
    constexpr int designed = 140, room = 172;
    const QFontMetrics metrics(selector->font());
    int longest = 0;
    for (int index = 0; index < kProtocolCount; ++index)
        longest = std::max(longest, metrics.horizontalAdvance(protocolLabel(index)));
    QStyleOptionComboBox option;
    option.initFrom(selector);
    option.editable = true;
    option.rect = QRect(0, 0, designed, 22);
    const int field =
        selector->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField).width();
    constexpr int textMargins = 6;  // the field's own margins and cursor
    selector->view()->setMinimumWidth(longest + 2 * textMargins + selector->view()->verticalScrollBar()->sizeHint().width());
    return std::clamp(longest + textMargins + (designed - field), designed, room);
}

void setUpDeviceList(QTreeView* list, QAbstractItemModel& model) {
    list->setFont(tahoma(12));
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    list->setUniformRowHeights(true);
    list->setAllColumnsShowFocus(true);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->setModel(&model);
    // The last column takes what the window gives it beyond the designed widths.
    list->header()->setStretchLastSection(true);
    list->header()->setSectionsMovable(false);
    const int columnWidths[DeviceTable::ColumnCount] = {90, 120, 120, 400, 150};
    for (int column = 0; column < DeviceTable::ColumnCount; ++column)
        list->header()->resizeSection(column, columnWidths[column]);
    // Shown while the list holds rows of every protocol.
    list->setColumnHidden(DeviceTable::ProtocolColumn, true);
    list->setItemDelegate(new GoneRowsGreyed(list));
    // A click on a heading sorts by its column, again to reverse, a third time
    // back to the table's own order, which is also the order until the first click.
    list->header()->setSortIndicator(-1, Qt::AscendingOrder);
    list->header()->setSortIndicatorClearable(true);
    list->setSortingEnabled(true);
}

}  // namespace

MainWindowControls::MainWindowControls(QWidget& window, QAbstractItemModel& list, int rediscoverIntervalMs) {
    window.setObjectName(QStringLiteral("Form1"));
    window.setWindowTitle(QStringLiteral("Tavelorn Multi Lumivesta"));
    window.setFont(tahoma(11));
    QPalette design = window.palette();
    design.setColor(QPalette::Window, kDesignBackground);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        design.setColor(role, kDesignText);
    window.setPalette(design);
    window.setAutoFillBackground(true);

    auto* layout = new AnchorLayout(&window, WindowSize);
    const Qt::Edges leftTop = Qt::LeftEdge | Qt::TopEdge;
    const Qt::Edges topRight = Qt::TopEdge | Qt::RightEdge;
    const Qt::Edges leftBottom = Qt::LeftEdge | Qt::BottomEdge;
    const Qt::Edges acrossBottom = Qt::LeftEdge | Qt::RightEdge | Qt::BottomEdge;
    const int cell14 = characterHeightOfCell(14);

    // Created in tab order: "Discover...", "About", the list, then the selectors.
    discoverButton = named(new QPushButton(QStringLiteral("Discover..."), &window), "Button1");
    discoverButton->setFont(tahoma(cell14));
    layout->addWidget(discoverButton, {666, 75, 110, 25}, topRight);

    aboutButton = named(new QPushButton(QStringLiteral("About"), &window), "Button_About");
    aboutButton->setFont(tahoma(characterHeightOfCell(13)));
    layout->addWidget(aboutButton, {666, 8, 110, 25}, topRight);

    deviceList = named(new QTreeView(&window), "ListView1");
    setUpDeviceList(deviceList, list);
    layout->addWidget(deviceList, {8, 112, 768, 157}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge | Qt::BottomEdge);

    interfaceSelector = named(new EditableComboBox(&window), "ComboBox_NetworkInterfaces");
    interfaceSelector->setFont(tahoma(cell14));
    layout->addWidget(interfaceSelector, {350, 75, 120, 22}, leftTop);

    protocolSelector = named(new EditableComboBox(&window), "ComboBoxProtocols");
    protocolSelector->setFont(tahoma(cell14));
    layout->addWidget(protocolSelector, {8, 75, protocolSelectorWidth(protocolSelector), 22}, leftTop);

    QWidget::setTabOrder(discoverButton, aboutButton);
    QWidget::setTabOrder(aboutButton, deviceList);
    QWidget::setTabOrder(deviceList, interfaceSelector);
    QWidget::setTabOrder(interfaceSelector, protocolSelector);

    titleLabel = named(new QLabel(QStringLiteral("Tavelorn Multi Lumivesta"), &window), "Label1");
    titleLabel->setFont(tahoma(32, true));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setAutoFillBackground(true);
    QPalette title = titleLabel->palette();
    title.setColor(QPalette::Window, kTitleBackground);
    titleLabel->setPalette(title);
    layout->addWidget(titleLabel, {0, 0, 757, 47}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
    // The title band lies under "About", which overlaps its right end.
    titleLabel->lower();

    auto addLabel = [&](const char* name, const QString& text, QRect designed) {
        auto* label = named(new QLabel(text, &window), name);
        label->setFont(tahoma(cell14));
        layout->addWidget(label, designed, leftTop, /*sizeToContent=*/true);
        return label;
    };
    protocolCaption = addLabel("LabelProtocol", QStringLiteral("Protocol:"), {8, 55, 49, 14});
    yourIPLabel = addLabel("Label_YourIP", QStringLiteral("Your IP is:"), {180, 53, 56, 14});
    addressLabel = addLabel("LabelIP", QStringLiteral("LabelIP"), {180, 78, 39, 14});
    interfaceLabel = addLabel("Label2", QStringLiteral("Network interface:"), {350, 53, 103, 14});

    keepDiscoveringBox = named(new QCheckBox(QStringLiteral("Keep discovering"), &window), "KeepDiscovering");
    keepDiscoveringBox->setFont(tahoma(cell14));
    keepDiscoveringBox->setToolTip(QStringLiteral("Send the probes again every %1 seconds; devices not heard for "
                                                  "three rounds are greyed until they answer again")
                                       .arg(rediscoverIntervalMs / 1000));
    layout->addWidget(keepDiscoveringBox, {490, 78, 150, 18}, leftTop);
    QWidget::setTabOrder(protocolSelector, keepDiscoveringBox);

    rowMenu = named(new QMenu(&window), "PopupMenu1");
    auto addEntry = [&](const char* name, const QString& text) { return named(rowMenu->addAction(text), name); };
    copyHostNameAction = addEntry("Copyhostname1", QStringLiteral("Copy hostname"));
    copyMacAction = addEntry("CopyMAC1", QStringLiteral("Copy MAC"));
    copyExtraInfoAction = addEntry("Copyextrainfo1", QStringLiteral("Copy extra info"));
    goToUpdateAction = addEntry("Gotoupdate1", QStringLiteral("Go to /update"));
    rowMenu->addSeparator();
    copyIPAction = addEntry("CopyIP", QStringLiteral("Copy IP"));
    copyRowAction = addEntry("CopyRow", QStringLiteral("Copy row"));
    copyRowAction->setShortcut(QKeySequence::Copy);

    const int top = DesignSize.height();
    filterEdit = named(new QLineEdit(&window), "FilterEdit");
    filterEdit->setFont(tahoma(cell14));
    filterEdit->setPlaceholderText(QStringLiteral("Filter (Ctrl+F)"));
    filterEdit->setClearButtonEnabled(true);
    layout->addWidget(filterEdit, {8, top + 2, 180, 22}, leftBottom);

    statusLabel = named(new QLabel(&window), "StatusLabel");
    statusLabel->setFont(tahoma(cell14));
    statusLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(statusLabel, {196, top + 5, 462, 16}, acrossBottom);

    exportButton = named(new QPushButton(QStringLiteral("Export..."), &window), "ExportButton");
    exportButton->setFont(tahoma(cell14));
    exportButton->setToolTip(QStringLiteral("Save the list as shown to a CSV or JSON file (Ctrl+S)"));
    layout->addWidget(exportButton, {666, top + 1, 110, 25}, Qt::RightEdge | Qt::BottomEdge);

    hintLabel = named(new QLabel(&window), "HintLabel");
    hintLabel->setFont(tahoma(cell14));
    hintLabel->setTextFormat(Qt::PlainText);
    layout->addWidget(hintLabel, {8, top + 28, 768, 16}, acrossBottom);

    // After the designed controls, in the order they sit.
    QWidget::setTabOrder(keepDiscoveringBox, filterEdit);
    QWidget::setTabOrder(filterEdit, exportButton);

    window.resize(WindowSize);
    discoverButton->setFocus();
}
