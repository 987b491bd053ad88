// Work put off until a window's first frame: not before it, in order, at the
// latest after a bound when the window is never drawn, at once after it.

#include "GuiTestMain.h"

#include "ui/AfterFirstFrame.h"

#include <QTest>
#include <QWidget>

#include <memory>

class AfterFirstFrameTest : public QObject {
    Q_OBJECT
private slots:
    void runsInOrderOnceTheWindowIsDrawnNotBefore();
    void runsAfterTheBoundWhenTheWindowIsNeverDrawn();
    void workThatClosesTheWindowEndsTheRest();
};

namespace {

// Sees the window's paints.
class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) painted = true;
        return QObject::eventFilter(watched, event);
    }
};

}  // namespace

void AfterFirstFrameTest::runsInOrderOnceTheWindowIsDrawnNotBefore() {
    QWidget window;
    window.resize(200, 100);
    PaintWatch paints;
    window.installEventFilter(&paints);
    QStringList ran;
    afterFirstFrame(window, [&] { ran << (paints.painted ? "first" : "first, before the paint"); });
    afterFirstFrame(window, [&] { ran << "second"; });
    QCoreApplication::processEvents();
    QVERIFY(ran.isEmpty());
    window.show();
    QTRY_VERIFY(paints.painted);
    // At the loop's turn after the paint, not at the bound.
    QCoreApplication::processEvents();
    QCOMPARE(ran, (QStringList{"first", "second"}));
    // Once drawn, later work runs at the loop's next turn, not within the call.
    afterFirstFrame(window, [&] { ran << "later"; });
    QCOMPARE(ran.size(), 2);
    QCoreApplication::processEvents();
    window.repaint();
    QCoreApplication::processEvents();
    QCOMPARE(ran, (QStringList{"first", "second", "later"}));
}

void AfterFirstFrameTest::runsAfterTheBoundWhenTheWindowIsNeverDrawn() {
    QWidget window;
    bool ran = false;
    afterFirstFrame(window, [&] { ran = true; });
    QCoreApplication::processEvents();
    QVERIFY(!ran);
    QTRY_VERIFY_WITH_TIMEOUT(ran, 10 * kFirstFrameLatestMs);
}

void AfterFirstFrameTest::workThatClosesTheWindowEndsTheRest() {
    auto window = std::make_unique<QWidget>();
    bool after = false;
    afterFirstFrame(*window, [&] { window.reset(); });
    afterFirstFrame(*window, [&] { after = true; });
    window->show();
    QTRY_VERIFY(!window);
    QTest::qWait(50);
    QVERIFY(!after);
}

LUMIVESTA_GUI_TEST_MAIN(AfterFirstFrameTest)
#include "AfterFirstFrameTest.moc"
