#include "ui/MainWindowControls.h"

#include "protocols/Catalogue.h"
#include "table/DeviceTable.h"
#include "ui/AfterFirstFrame.h"
#include "ui/AnchorLayout.h"
#include "ui/DeviceListProxy.h"
#include "ui/EditableComboBox.h"
#include "ui/PlainText.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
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
#include <QToolTip>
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

// How the list draws its cells: rows that stopped answering ("Keep
// discovering") in the disabled text colour; rows tall enough for capitals
// with marks above them and letters reaching below the line; a cell whose
// text is cut off shows the whole text in its tooltip, above what the cell
// tells anyway (the maker, why the row is grey).
class DeviceListDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The tallest characters a row must show whole, and room around them.
    static constexpr char16_t kTallestText[] = u"\u00c5\u00dc\u0130\u1e16gjpq|";
    static constexpr int kRowMargin = 2;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        const QFontMetrics metrics(option.font);
        const QRect ink = metrics.tightBoundingRect(QString::fromUtf16(kTallestText));
        size.setHeight(std::max({size.height(), metrics.height() + kRowMargin, ink.height() + 2 * kRowMargin}));
        return size;
    }

    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
        if (event->type() != QEvent::ToolTip || !index.isValid())
            return QStyledItemDelegate::helpEvent(event, view, option, index);
        QStringList lines;
        if (isCutOff(option, index)) lines << index.data(Qt::DisplayRole).toString();
        lines << index.data(DeviceListProxy::PlainToolTipRole).toString();
        lines.removeAll(QString());
        if (lines.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return false;
        }
        QToolTip::showText(event->globalPos(), plainToolTip(lines.join(u'\n')), view->viewport(), option.rect);
        return true;
    }

    // Whether the cell shows less than its whole text.
    bool isCutOff(const QStyleOptionViewItem& cell, const QModelIndex& index) const {
        QStyleOptionViewItem option = cell;
        initStyleOption(&option, index);
        const QWidget* widget = option.widget;
        QStyle* style = widget ? widget->style() : QApplication::style();
        const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
        // The style keeps a margin on each side of the text.
        const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
        return option.fontMetrics.horizontalAdvance(option.text) > textRect.width() - 2 * margin;
    }

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        if (!index.data(DeviceTable::GoneRole).toBool() && !index.data(DeviceTable::StaleRole).toBool()) return;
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
    for (const int index : kProtocolIndexes)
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

// The list's columns at their designed widths (or as the user left them),
// the last shown one taking what the list has beyond them; past twice its own
// width, in a very wide window, every column grows in proportion to its width
// instead. Columns go in the order the user dragged them to.
class ColumnsShareWidth : public QObject {
public:
    static constexpr int kDesignedWidths[DeviceTable::ColumnCount] = {90, 120, 120, 400, 150, 150};

    explicit ColumnsShareWidth(QTreeView* list) : QObject(list), list_(list) {
        setObjectName(QStringLiteral("ColumnsShareWidth"));
        std::copy(std::begin(kDesignedWidths), std::end(kDesignedWidths), std::begin(widths_));
        list->viewport()->installEventFilter(this);
        // A width the user sets (or the window restores) is the column's own
        // from then on; the last one stretches and keeps its own.
        connect(list->header(), &QHeaderView::sectionResized, this, [this](int column, int, int width) {
            if (!applying_ && column >= 0 && column < DeviceTable::ColumnCount && width > 0 && column != lastShown())
                widths_[column] = int(std::lround(width / factor_));
        });
    }

    // The widths the columns have now (the last one's aside) are their own.
    void adoptWidths() {
        const QHeaderView* header = list_->header();
        for (int column = 0; column < DeviceTable::ColumnCount; ++column)
            if (column != lastShown() && !header->isSectionHidden(column) && header->sectionSize(column) > 0)
                widths_[column] = int(std::lround(header->sectionSize(column) / factor_));
    }

    // The last column shown, in the order the user sees them; -1 for none.
    int lastShown() const {
        const QHeaderView* header = list_->header();
        for (int visual = DeviceTable::ColumnCount - 1; visual >= 0; --visual) {
            const int column = header->logicalIndex(visual);
            if (column >= 0 && !header->isSectionHidden(column)) return column;
        }
        return -1;
    }

    void apply() {
        QHeaderView* header = list_->header();
        const int last = lastShown();
        if (last < 0) return;
        int others = 0;
        for (int column = 0; column < DeviceTable::ColumnCount; ++column)
            if (column != last && !header->isSectionHidden(column)) others += widths_[column];
        const int designed = others + 2 * widths_[last];
        factor_ = std::max(1.0, double(list_->viewport()->width()) / designed);
        applying_ = true;
        for (int column = 0; column < DeviceTable::ColumnCount; ++column)
            if (column != last && !header->isSectionHidden(column))
                header->resizeSection(column, int(std::lround(widths_[column] * factor_)));
        applying_ = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize) apply();
        return QObject::eventFilter(watched, event);
    }

private:
    QTreeView* list_;
    int widths_[DeviceTable::ColumnCount];
    double factor_ = 1.0;
    bool applying_ = false;
};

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
    // The last column takes what the window gives it beyond the designed
    // widths, up to twice its own; beyond, the columns share (ColumnsShareWidth).
    list->header()->setStretchLastSection(true);
    list->header()->setSectionsMovable(true);
    for (int column = 0; column < DeviceTable::ColumnCount; ++column)
        list->header()->resizeSection(column, ColumnsShareWidth::kDesignedWidths[column]);
    new ColumnsShareWidth(list);
    // Shown while the list holds rows of every protocol.
    list->setColumnHidden(DeviceTable::ProtocolColumn, true);
    // Shown while the list holds rows of other sites.
    list->setColumnHidden(DeviceTable::SiteColumn, true);
    list->setItemDelegate(new DeviceListDelegate(list));
    // A click on a heading sorts by its column, again to reverse, a third time
    // back to the table's own order, which is also the order until the first click.
    list->header()->setSortIndicator(-1, Qt::AscendingOrder);
    list->header()->setSortIndicatorClearable(true);
    list->setSortingEnabled(true);
}

}  // namespace

void MainWindowControls::adoptColumnWidths(QTreeView* list) {
    if (auto* sharing = list->findChild<QObject*>(QStringLiteral("ColumnsShareWidth"), Qt::FindDirectChildrenOnly))
        static_cast<ColumnsShareWidth*>(sharing)->adoptWidths();
}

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


    titleLabel = named(new QLabel(QStringLiteral("Tavelorn Multi Lumivesta"), &window), "Label1");
    titleLabel->setFont(tahoma(32, true));
    titleLabel->setAlignment(Qt::AlignCenter);
    titleLabel->setAutoFillBackground(true);
    QPalette title = titleLabel->palette();
    title.setColor(QPalette::Window, kTitleBackground);
    titleLabel->setPalette(title);
    layout->addWidget(titleLabel, {0, 0, 757, 47}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
    // The title's band (and its underline, in a style that draws one) reaches
    // the window's right edge behind the title and "About".
    auto* titleBand = named(new QWidget(&window), "TitleBand");
    titleBand->setAttribute(Qt::WA_StyledBackground);
    titleBand->setAutoFillBackground(true);
    titleBand->setPalette(title);
    layout->addWidget(titleBand, {0, 0, WindowSize.width(), 47}, Qt::LeftEdge | Qt::TopEdge | Qt::RightEdge);
    // The title lies under "About", which overlaps its right end, and the band under both.
    titleLabel->lower();
    titleBand->lower();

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

    // What a double click and Shift+double click do, so a user finds them
    // here; then the copies together; then the update page. The text after
    // the tab is the gesture, shown where menus show shortcuts.
    rowMenu = named(new QMenu(&window), "PopupMenu1");
    auto addEntry = [&](const char* name, const QString& text) { return named(rowMenu->addAction(text), name); };
    openRowAction = addEntry("OpenRow", QStringLiteral("Open web page\tDouble click"));
    openSshConsoleAction = addEntry("OpenSshConsole", QStringLiteral("Open ssh console\tShift+double click"));
    rowMenu->addSeparator();
    copyIPAction = addEntry("CopyIP", QStringLiteral("Copy IP"));
    copyHostNameAction = addEntry("Copyhostname1", QStringLiteral("Copy hostname"));
    copyMacAction = addEntry("CopyMAC1", QStringLiteral("Copy MAC"));
    copyExtraInfoAction = addEntry("Copyextrainfo1", QStringLiteral("Copy extra info"));
    copyRowAction = addEntry("CopyRow", QStringLiteral("Copy row"));
    copyRowAction->setShortcut(QKeySequence::Copy);
    rowMenu->addSeparator();
    goToUpdateAction = addEntry("Gotoupdate1", QStringLiteral("Go to /update"));

    const int top = DesignSize.height();
    filterEdit = named(new QLineEdit(&window), "FilterEdit");
    filterEdit->setFont(tahoma(cell14));
    filterEdit->setPlaceholderText(QStringLiteral("Filter (Ctrl+F)"));
    // The clear button (shown only over typed text) takes its icon from the icon
    // theme: it is added once the window is drawn.
    afterFirstFrame(window, [edit = filterEdit] { edit->setClearButtonEnabled(true); });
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


    // Tab goes through the window as it reads, row by row from the top left.
    QWidget* const tabOrder[] = {aboutButton, protocolSelector, interfaceSelector, keepDiscoveringBox,
                                 discoverButton, deviceList, filterEdit, exportButton};
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        QWidget::setTabOrder(tabOrder[i - 1], tabOrder[i]);

    // Any smaller and the controls would overlap: the designed size is the least.
    window.setMinimumSize(WindowSize);
    window.resize(WindowSize);
    discoverButton->setFocus();
}
