#include "ui/HistoryPane.h"

#include "ui/AnchorLayout.h"

#include <QAction>
#include <QDataStream>
#include <QDate>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kGripHeight = 5;
constexpr quint8 kStateVersion = 1;
constexpr int kColumnWidths[EventHistory::ColumnCount] = {140, 70, 110, 100, 140, 240, 80};

// The pane's top edge: dragged, it makes the pane taller or shorter.
class PaneGrip : public QWidget {
public:
    explicit PaneGrip(HistoryPane& pane) : QWidget(&pane), pane_(pane) {
        setCursor(Qt::SizeVerCursor);
        setFixedHeight(kGripHeight);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override {
        pressY_ = event->globalPosition().y();
        startHeight_ = pane_.paneHeight();
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        if (event->buttons() & Qt::LeftButton)
            pane_.setPaneHeight(startHeight_ - int(event->globalPosition().y() - pressY_));
    }

private:
    HistoryPane& pane_;
    qreal pressY_ = 0;
    int startHeight_ = 0;
};

bool growsWithPane(const QWidget& window) { return !(window.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)); }

}  // namespace

HistoryFilter::HistoryFilter(EventHistory& history, QObject* parent) : QSortFilterProxyModel(parent), history_(history) {
    setSourceModel(&history);
}

void HistoryFilter::setFilterText(const QString& text) {
    if (text == filter_.text()) return;
    filter_.setText(text);
    invalidateRowsFilter();
}

const HistoryEntry& HistoryFilter::entryAt(int row) const { return history_.entryAt(mapToSource(index(row, 0)).row()); }

bool HistoryFilter::filterAcceptsRow(int sourceRow, const QModelIndex&) const {
    if (filter_.text().isEmpty()) return true;
    const ListedDevice& device = history_.entryAt(sourceRow).change.device.device;
    return filter_.accepts(device.row, device.protocolIndex);
}

HistoryPane::HistoryPane(EventHistory& history, QWidget& window, AnchorLayout& layout, ExportFileChooser chooseFile)
    : QWidget(&window), history_(history), window_(window), layout_(layout), chooseFile_(std::move(chooseFile)),
      filter_(new HistoryFilter(history, this)) {
    setObjectName(QStringLiteral("HistoryPane"));
    toggle_ = new QAction(QStringLiteral("History"), this);
    toggle_->setObjectName(QStringLiteral("ViewHistory"));
    toggle_->setCheckable(true);
    toggle_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    toggle_->setShortcutContext(Qt::WindowShortcut);
    window.addAction(toggle_);
    connect(toggle_, &QAction::toggled, this, &HistoryPane::setShown);
    hide();
    layout.setBottomPane(this, kDefaultHeight);
}

// The pane's controls are made the first time they are needed: most starts
// never show the pane, and the window opens sooner without them.
void HistoryPane::makeControls() {
    if (view_) return;
    auto* grip = new PaneGrip(*this);
    auto* title = new QLabel(QStringLiteral("History"), this);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    countLabel_ = new QLabel(this);
    countLabel_->setObjectName(QStringLiteral("HistoryCount"));
    auto* exportButton = new QPushButton(QStringLiteral("Export..."), this);
    exportButton->setObjectName(QStringLiteral("HistoryExport"));
    exportButton->setToolTip(QStringLiteral("Save the events shown as JSON Lines (as lumivesta --watch writes) or CSV"));
    auto* hideButton = new QPushButton(QStringLiteral("Hide"), this);
    hideButton->setObjectName(QStringLiteral("HistoryHide"));

    view_ = new QTreeView(this);
    view_->setObjectName(QStringLiteral("HistoryView"));
    view_->setFont(listFont_);
    view_->setRootIsDecorated(false);
    view_->setItemsExpandable(false);
    view_->setUniformRowHeights(true);
    view_->setAllColumnsShowFocus(true);
    view_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view_->setSelectionBehavior(QAbstractItemView::SelectRows);
    view_->setSelectionMode(QAbstractItemView::SingleSelection);
    view_->setModel(filter_);
    for (int column = 0; column < EventHistory::ColumnCount; ++column)
        view_->header()->resizeSection(column, kColumnWidths[column]);

    auto* bar = bar_ = new QHBoxLayout;
    bar->setContentsMargins(8, 0, 8, 0);
    bar->addWidget(title);
    bar->addWidget(countLabel_, 1);
    bar->addWidget(exportButton);
    for (QWidget* control : std::as_const(barControls_)) {
        bar->addWidget(control);
        control->show();
    }
    bar->addWidget(hideButton);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(2);
    column->addWidget(grip);
    column->addLayout(bar);
    auto* listRow = new QHBoxLayout;
    listRow->setContentsMargins(8, 0, 8, 0);
    listRow->addWidget(view_);
    column->addLayout(listRow, 1);

    connect(hideButton, &QPushButton::clicked, this, [this] { setShown(false); });
    connect(exportButton, &QPushButton::clicked, this, &HistoryPane::exportShown);
    connect(view_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit deviceChosen(filter_->entryAt(index.row()).change.device.device); });
    // New events scroll into sight while the user reads the newest.
    connect(filter_, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        QScrollBar* bar = view_->verticalScrollBar();
        if (bar->value() == bar->maximum()) QMetaObject::invokeMethod(view_, &QTreeView::scrollToBottom, Qt::QueuedConnection);
    });
    for (auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved})
        connect(filter_, signal, this, &HistoryPane::refreshCount);
    connect(filter_, &QAbstractItemModel::modelReset, this, &HistoryPane::refreshCount);
    connect(&history_, &EventHistory::droppedChanged, this, &HistoryPane::refreshCount);
    refreshCount();
}

QTreeView* HistoryPane::view() {
    makeControls();
    return view_;
}

void HistoryPane::setListFont(const QFont& font) {
    listFont_ = font;
    if (view_) view_->setFont(font);
}

void HistoryPane::setShown(bool shown) {
    toggle_->setChecked(shown);
    if (shown == isShown()) return;
    const int height = paneHeight();
    const QSize least = layout_.designSize();
    if (shown) {
        makeControls();
        const int grown = window_.height() + height;
        window_.setMinimumHeight(least.height() + height);
        setVisible(true);
        if (growsWithPane(window_)) window_.resize(window_.width(), grown);
    } else {
        setVisible(false);
        window_.setMinimumHeight(least.height());
        if (growsWithPane(window_)) window_.resize(window_.width(), std::max(least.height(), window_.height() - height));
    }
    layout_.invalidate();
    layout_.activate();
}

int HistoryPane::paneHeight() const { return layout_.bottomPaneHeight(); }

void HistoryPane::setPaneHeight(int height) {
    // Taller only as far as the designed controls keep their designed size.
    const int room = isShown() ? window_.height() - layout_.designSize().height() : height;
    height = std::max(kLeastHeight, std::min(height, room));
    layout_.setBottomPaneHeight(height);
    if (isShown()) window_.setMinimumHeight(layout_.designSize().height() + height);
    layout_.activate();
}

QByteArray HistoryPane::saveState() const {
    QByteArray state;
    QDataStream out(&state, QIODevice::WriteOnly);
    out << kStateVersion << isShown() << qint32(paneHeight());
    return state;
}

bool HistoryPane::restoreState(const QByteArray& state) {
    QDataStream in(state);
    quint8 version = 0;
    bool shown = false;
    qint32 height = 0;
    in >> version >> shown >> height;
    if (in.status() != QDataStream::Ok || version != kStateVersion) return false;
    layout_.setBottomPaneHeight(std::max(kLeastHeight, int(height)));
    setShown(shown);
    return true;
}

QString HistoryPane::countText() const {
    const QLocale locale = QLocale::c();
    const int events = history_.rowCount();
    QString text = events == 1 ? QStringLiteral("1 event") : QStringLiteral("%1 events").arg(locale.toString(events));
    if (filter_->rowCount() != events) text = QStringLiteral("%1 of %2").arg(locale.toString(filter_->rowCount()), text);
    if (history_.dropped() > 0)
        text += QStringLiteral(", %1 older ones dropped (the latest %2 are kept)")
                    .arg(locale.toString(history_.dropped()), locale.toString(history_.capacity()));
    return text;
}

void HistoryPane::setFilterText(const QString& text) {
    filter_->setFilterText(text);
    refreshCount();
}

void HistoryPane::addToBar(QWidget* control) {
    control->setParent(this);
    if (bar_) {
        bar_->insertWidget(bar_->count() - 1, control);
    } else {
        control->hide();
        barControls_.append(control);
    }
}

void HistoryPane::refreshCount() {
    if (countLabel_) countLabel_->setText(countText());
}

void HistoryPane::exportShown() {
    const QString suggested = QStringLiteral("History %1.jsonl").arg(QDate::currentDate().toString(Qt::ISODate));
    const ExportChoice chosen = chooseFile_
                                    ? chooseFile_(&window_, suggested)
                                    : chooseFileByDialog(&window_, QStringLiteral("Export the history"), suggested,
                                                         {{kJsonLinesExportType, ".jsonl"}, {kCsvExportType, ".csv"}});
    if (chosen.path.isEmpty()) return;
    const bool csv = chosen.type.isEmpty() ? chosen.path.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive)
                                           : chosen.type == QLatin1String(kCsvExportType);
    const QLatin1String ending(csv ? ".csv" : ".jsonl");
    const QString path = chosen.path.endsWith(ending, Qt::CaseInsensitive) ? chosen.path : chosen.path + ending;
    std::vector<const HistoryEntry*> shown;
    shown.reserve(std::size_t(filter_->rowCount()));
    for (int row = 0; row < filter_->rowCount(); ++row) shown.push_back(&filter_->entryAt(row));
    writeWholeFile(path, csv ? historyCsv(shown, CsvCells::SpreadsheetSafe).toUtf8() : historyJsonLines(shown));
}
