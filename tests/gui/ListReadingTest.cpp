// The list as a person reads it: every character of a device's texts seen on
// one line, rows tall enough for the tallest letters, a cut-off text whole in
// its tooltip, the columns across a very wide window, and the styled window's
// edges: the "Keep discovering" box, the title band and the list's frame.

#include "GuiSupport.h"

#include "core/VisibleText.h"
#include "table/DeviceTable.h"
#include "ui/DeviceListProxy.h"
#include "ui/MainWindow.h"
#include "ui/PlainText.h"
#include "ui/Style.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QScrollBar>
#include <QHelpEvent>
#include <QStyleOptionButton>
#include <QTest>
#include <QToolTip>
#include <QTreeView>

#include <cmath>

namespace {

// The contrast ratio of two colours (WCAG 2): 1 for the same, 21 for black on white.
double contrast(QColor a, QColor b) {
    auto luminance = [](QColor c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

}  // namespace

class ListReadingTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void controlCharactersShowAsTheScannersTableShowsThem();
    void rowsHoldCapitalsWithMarksAndDescenders();
    void aCutOffCellShowsItsWholeTextInItsTooltip();
    void columnsShareAVeryWideWindow();
    void styledEdgesAreSeen();

private:
    QString toolTipAt(int row, int column);

    ScanLog log_;
    std::unique_ptr<MainWindow> window_;
    std::optional<Controls> ui_;
};

void ListReadingTest::init() {
    window_ = std::make_unique<MainWindow>(fakeMachine(log_, {QStringLiteral("10.20.0.7")}));
    ui_.emplace(*window_);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void ListReadingTest::cleanup() {
    QToolTip::hideText();
    QApplication::setStyle(QStringLiteral("Fusion"));
    ui_.reset();
    window_.reset();
}

QString ListReadingTest::toolTipAt(int row, int column) {
    QToolTip::hideText();
    // A tooltip fades out after it is hidden; the next one starts afresh.
    for (int waited = 0; QToolTip::isVisible() && waited < 5000; waited += 20) QTest::qWait(20);
    QTreeView* list = ui_->deviceList;
    const QPoint at = list->visualRect(list->model()->index(row, column)).center();
    QHelpEvent event(QEvent::ToolTip, at, list->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(list->viewport(), &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

// A line break no longer cuts a cell to its first line, and a control
// character is no box or gap: each shows as the command-line table shows it.
// The texts themselves (copies, exports, the filter) stay as received.
void ListReadingTest::controlCharactersShowAsTheScannersTableShowsThem() {
    const QString name = QStringLiteral("Stage\nBox\t1\x07\u202e");
    window_->table().addRow("10.0.0.1", name, "", QStringLiteral("a\r\nb"));
    const QAbstractItemModel* list = ui_->deviceList->model();
    QCOMPARE(list->index(0, DeviceTable::HostNameColumn).data().toString(),
             QStringLiteral("Stage\\nBox\\t1\\x07\\u{202e}"));
    QCOMPARE(list->index(0, DeviceTable::HostNameColumn).data().toString(), escapeControlCharacters(name));
    QCOMPARE(list->index(0, DeviceTable::ExtraInfoColumn).data().toString(), QStringLiteral("a\\r\\nb"));
    QCOMPARE(window_->listModel().shownRows().front().hostName, name);
    // Plain texts come through as they are.
    window_->table().addRow("10.0.0.2", QStringLiteral("R\u00e9gie S\u00fcd"), "", "");
    QCOMPARE(list->index(1, DeviceTable::HostNameColumn).data().toString(), QStringLiteral("R\u00e9gie S\u00fcd"));
}

void ListReadingTest::rowsHoldCapitalsWithMarksAndDescenders() {
    window_->table().addRow("10.0.0.1", QStringLiteral("\u00c5\u00dc\u0130 gjpq"), "", "");
    QTreeView* list = ui_->deviceList;
    const QFontMetrics metrics(list->font());
    const QRect ink = metrics.tightBoundingRect(QStringLiteral("\u00c5\u00dc\u0130gjpq"));
    const int rowHeight = list->visualRect(list->model()->index(0, 0)).height();
    QVERIFY2(rowHeight >= ink.height() + 2 && rowHeight >= metrics.height(),
             qPrintable(QStringLiteral("row %1 px, letters %2 px, line %3 px").arg(rowHeight).arg(ink.height()).arg(metrics.height())));
}

// The whole text of a cut-off cell is its tooltip, above what the cell tells
// anyway; a cell shown whole has no tooltip of its own. A grey row says why.
void ListReadingTest::aCutOffCellShowsItsWholeTextInItsTooltip() {
    const QString longName = QStringLiteral("Stage Box of the north gallery, left rack, third unit from the top");
    DeviceTable& table = window_->table();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    DeviceRow heard{"10.0.0.1", longName, "", "short"}, silent{"10.0.0.2", "Amp", "", ""};
    heard.lastSeenMSecs = now.addSecs(1).toMSecsSinceEpoch();
    silent.lastSeenMSecs = now.addSecs(-60).toMSecsSinceEpoch();
    table.addRow(heard);
    table.addRow(silent);
    for (int round = 3; round >= 0; --round) table.startRound(now.addSecs(-round));
    QVERIFY(table.isGone(1) && !table.isGone(0));
    const QAbstractItemModel& list = window_->listModel();
    auto plainTip = [&](int row, int column) { return list.index(row, column).data(DeviceListProxy::PlainToolTipRole).toString(); };
    // When the device was heard, after the whole text.
    QVERIFY(!plainTip(0, DeviceTable::HostNameColumn).isEmpty());
    QCOMPARE(toolTipAt(0, DeviceTable::HostNameColumn), plainToolTip(longName + u'\n' + plainTip(0, DeviceTable::HostNameColumn)));
    QCOMPARE(toolTipAt(0, DeviceTable::ExtraInfoColumn), plainToolTip(plainTip(0, DeviceTable::ExtraInfoColumn)));

    const QString why = QStringLiteral("Greyed: not heard for 3 rounds of \"Keep discovering\"; "
                                       "shown as before once the device answers again");
    QVERIFY(plainTip(1, DeviceTable::HostNameColumn).endsWith(u'\n' + why));
    QCOMPARE(toolTipAt(1, DeviceTable::HostNameColumn), plainToolTip(plainTip(1, DeviceTable::HostNameColumn)));
    QCOMPARE(list.index(1, DeviceTable::IPColumn).data(Qt::ToolTipRole).toString(),
             plainToolTip(plainTip(1, DeviceTable::IPColumn)));
    QVERIFY(!plainTip(0, DeviceTable::IPColumn).contains(QStringLiteral("Greyed")));
}

// Up to twice its width the last column takes what a wider window gives;
// beyond, in a very wide window, every column grows by the same factor.
void ListReadingTest::columnsShareAVeryWideWindow() {
    QHeaderView* header = ui_->deviceList->header();
    window_->resize(1100, 400);
    QTRY_COMPARE(header->sectionSize(0), 90);
    QCOMPARE(header->sectionSize(1), 120);

    window_->resize(2560, 900);
    QTRY_VERIFY(header->sectionSize(0) > 180);
    // The last column's share is twice its designed width.
    const double factor = ui_->deviceList->viewport()->width() / (90.0 + 120 + 120 + 2 * 400);
    const double expected[] = {90 * factor, 120 * factor, 120 * factor, 800 * factor};
    for (int column = 0; column < 4; ++column)
        QVERIFY2(std::abs(header->sectionSize(column) - expected[column]) <= 2,
                 qPrintable(QStringLiteral("column %1: %2 px, not %3").arg(column).arg(header->sectionSize(column)).arg(expected[column])));
    QCOMPARE(header->sectionSize(0) + header->sectionSize(1) + header->sectionSize(2) + header->sectionSize(3),
             ui_->deviceList->viewport()->width());
}

// In the program's style: the unchecked box stands out from the window, the
// title band and its underline reach the right edge, the list's frame
// closes at its bottom-right corner, and the box shows the keyboard's focus.
void ListReadingTest::styledEdgesAreSeen() {
    QVERIFY(TrySetStyle(QStringLiteral("Auric")));
    for (int i = 0; i < 400; ++i) window_->table().addRow(QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250), "x", "", "");
    // The rows of every protocol: the Protocol column makes the rows wider
    // than the list, so both scroll bars show and meet at the corner.
    ui_->deviceList->setColumnHidden(DeviceTable::ProtocolColumn, false);
    QTRY_VERIFY(ui_->deviceList->verticalScrollBar()->isVisible());
    QTRY_VERIFY(ui_->deviceList->horizontalScrollBar()->isVisible());
    const QImage shot = window_->grab().toImage();
    const QColor background = shot.pixelColor(window_->width() / 2, 104);

    QCheckBox* box = ui_->keepDiscoveringBox;
    QVERIFY(!box->isChecked());
    QStyleOptionButton option;
    option.initFrom(box);
    const QRect indicator =
        box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box).translated(box->pos());
    double best = 1;
    for (int y = indicator.top(); y <= indicator.bottom(); ++y)
        for (int x = indicator.left(); x <= indicator.right(); ++x) best = std::max(best, contrast(shot.pixelColor(x, y), background));
    QVERIFY2(best >= 3, qPrintable(QStringLiteral("contrast %1:1").arg(best)));

    // The underline's colour at the title's left end and at the window's right edge.
    const int underline = ui_->titleLabel->height() - 1;
    QCOMPARE(shot.pixelColor(window_->width() - 1, underline), shot.pixelColor(4, underline));
    QVERIFY(shot.pixelColor(4, underline) != background);

    // The frame goes round the corner where the scroll bars meet, and the
    // corner is the list's own colour, not the window's.
    const QRect frame = ui_->deviceList->geometry();
    const QColor edge = shot.pixelColor(frame.bottomLeft());
    for (int inset = 0; inset < 16; ++inset) {
        QCOMPARE(shot.pixelColor(frame.right() - inset, frame.bottom()), edge);
        QCOMPARE(shot.pixelColor(frame.right(), frame.bottom() - inset), edge);
    }
    const QColor list = shot.pixelColor(frame.right() - 30, frame.top() + 40);  // an empty cell
    QCOMPARE(shot.pixelColor(frame.right() - 4, frame.bottom() - 4), list);

    // The box shows when the keyboard is on it.
    window_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window_.get()));
    ui_->interfaceSelector->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTRY_VERIFY(box->hasFocus());
    const QImage focused = box->grab().toImage();
    ui_->deviceList->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(!box->hasFocus());
    QVERIFY(box->grab().toImage() != focused);
}

LUMIVESTA_GUI_TEST_MAIN(ListReadingTest)
#include "ListReadingTest.moc"
