// The program's start-up: order of the steps, the style, and errors on the way.

#include "GuiSupport.h"

#include "ui/Program.h"
#include "ui/Style.h"
#include "ui/AboutBox.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTextEdit>

namespace {

// Runs the program inside the test process: runProgram gets a machine from fakeMachine, which
// notes each scan start in a ScanLog. The test can do nothing itself while runProgram holds the
// message loop, so timers and modal hooks set up beforehand do the looking and clicking and leave
// their findings in local variables. Those are checked after runProgram returns, and for that a
// callback has to close the main window. The style belongs to the whole application, so cleanup
// puts Fusion back between tests.
MainWindow* shownMainWindow() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* form = qobject_cast<MainWindow*>(widget); form && form->isVisible()) return form;
    return nullptr;
}

// Acts on the main window as soon as the message loop shows it, for as long as
// the test keeps the returned timer.
std::unique_ptr<QTimer> whenMainWindowShown(std::function<void(MainWindow*)> action) {
    // The handler gets a raw pointer because ownership moves to the caller. Dropping the returned
    // timer ends the polling, so callers keep it in a variable until runProgram is back.
    auto poll = std::make_unique<QTimer>();
    QObject::connect(poll.get(), &QTimer::timeout, [timer = poll.get(), action] {
        MainWindow* form = shownMainWindow();
        // A message box runs its own loop, in which this timer still fires. The poll then just
        // tries again, so the action never runs under an open modal.
        if (!form || QApplication::activeModalWidget()) return;
        // Stopped before the action, since an action may itself process events, as qWaitFor does,
        // and would otherwise be started a second time.
        timer->stop();
        action(form);
    });
    poll->start(10);
    return poll;
}

bool auricIsOn() { return QApplication::style()->objectName() == QLatin1String("Auric"); }

}  // namespace

class StartUpTest : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void firstScanThenStyleThenWindowThenLoop();
    void aFailedFirstScanIsShownOverTheOpenWindow();
    void missingStyleIsReportedAndStartUpGoesOn();
    void auricStylesEveryWindow();
};

void StartUpTest::cleanup() {
    QApplication::setStyle(QStringLiteral("Fusion"));
    // A window left visible by one test would be found by the next test's poll.
    QVERIFY(!shownMainWindow());
}

void StartUpTest::firstScanThenStyleThenWindowThenLoop() {
    ScanLog log;
    bool styledWhenShown = false, loopRan = false, clearButton = false;
    auto mainWindowShown = whenMainWindowShown([&](MainWindow* form) {
        loopRan = true;
        // Read before the wait below, so it tells the style at the first sight of the window and
        // not one set later.
        styledWhenShown = auricIsOn();
        // Added once the window is drawn.
        clearButton = QTest::qWaitFor([form] { return Controls(*form).filterEdit->isClearButtonEnabled(); });
        form->close();
    });
    QCOMPARE(runProgram(fakeMachine(log, {"10.3.0.2"})), 0);
    QVERIFY(loopRan);
    QVERIFY(styledWhenShown);
    QVERIFY(clearButton);
    // QCOMPARE leaves the function on a mismatch, so front() below is never reached with an empty
    // log.
    QCOMPARE(log.starts.size(), std::size_t(1));
    QCOMPARE(log.starts.front().protocolIndex, 0);
    QCOMPARE(log.starts.front().bindAddress, QStringLiteral("10.3.0.2"));
    QVERIFY(!log.starts.front().mainWindowVisible);
}

void StartUpTest::aFailedFirstScanIsShownOverTheOpenWindow() {
    ScanLog log;
    // Makes the first scan throw; the expected box text shows the system's message in brackets
    // behind the program's own sentence.
    log.failNext = [] { throw noInterfaceUp(ScanError("Network is unreachable")); };
    bool windowShownUnderTheBox = false, styledBox = false;
    Box box;
    auto shown = onNextModal([&](QWidget* modal) {
        auto* message = qobject_cast<QMessageBox*>(modal);
        if (!message) return;
        box = {message->windowTitle(), message->text(), message->icon()};
        // Window and style have to be looked at while the box is still open, hence before the
        // click that closes it.
        windowShownUnderTheBox = shownMainWindow() != nullptr;
        styledBox = auricIsOn();
        message->button(QMessageBox::Ok)->click();
    });
    bool loopWentOn = false;
    QTimer afterTheBox;
    QObject::connect(&afterTheBox, &QTimer::timeout, [&] {
        MainWindow* form = shownMainWindow();
        // whenMainWindowShown would not do here: it could act before the box has come. This poll
        // waits until the box was seen and is closed again.
        if (!shown->seen || !form || aMessageBoxIsOpen()) return;
        afterTheBox.stop();
        loopWentOn = true;
        // "Discover..." scans again.
        QTest::mouseClick(Controls(*form).discoverButton, Qt::LeftButton);
        form->close();
    });
    afterTheBox.start(10);
    QCOMPARE(runProgram(fakeMachine(log, {"10.3.0.2"})), 0);
    QVERIFY(shown->seen);
    QCOMPARE(box.title, QStringLiteral("Tavelorn Multi Lumivesta"));
    QCOMPARE(box.text, QStringLiteral("No IPv4 network interface is up (Network is unreachable)"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY(windowShownUnderTheBox);
    QVERIFY(styledBox);
    QVERIFY(loopWentOn);
    // The failed start counts too: one from start-up, one from the click.
    QCOMPARE(log.starts.size(), std::size_t(2));
}

void StartUpTest::missingStyleIsReportedAndStartUpGoesOn() {
    ScanLog log;
    bool loopRan = false;
    Box box;
    auto shown = recordAndCloseBox(box);
    auto mainWindowShown = whenMainWindowShown([&](MainWindow* form) {
        loopRan = true;
        form->close();
    });
    QCOMPARE(runProgram(fakeMachine(log, {}), QStringLiteral("Verdigris")), 0);
    QVERIFY(shown->seen);
    QCOMPARE(box.text, QStringLiteral("Style 'Verdigris' not found"));
    QCOMPARE(box.icon, QMessageBox::Critical);
    QVERIFY(loopRan);
    // Holds only because cleanup took off the Auric style that earlier tests had put on.
    QVERIFY(!auricIsOn());
}

void StartUpTest::auricStylesEveryWindow() {
    ScanLog log;
    MainWindow window(fakeMachine(log, {"10.3.0.2"}));
    const Controls ui(window);
    // Taken before the style is set, as the reference for both the change and the way back.
    const QColor designBackground = window.palette().color(QPalette::Window);
    QVERIFY(TrySetStyle(QStringLiteral("Auric")));
    QVERIFY(auricIsOn());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // The style's dark ground replaces the design grey, in the main window and the About box.
    const QImage shot = window.grab().toImage();
    const QColor ground = shot.pixelColor(window.width() / 2, 104);
    // QColor lightness runs from 0 to 255, so below 80 is clearly dark. The colour's name is
    // printed on failure.
    QVERIFY2(ground != designBackground && ground.lightness() < 80, qPrintable(ground.name()));
    AboutBox about(&window);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    const QColor aboutGround = about.grab().toImage().pixelColor(5, 125);
    QVERIFY2(aboutGround.lightness() < 80, qPrintable(aboutGround.name()));
    // Text stays readable: light on dark.
    QVERIFY(about.contactText->palette().color(QPalette::Text).lightness() > 150);
    QVERIFY(ui.addressLabel->font().bold());

    // Another style gives every control back what the design gave it.
    QApplication::setStyle(QStringLiteral("Fusion"));
    QCOMPARE(window.palette().color(QPalette::Window), designBackground);
    // Bold came with Auric, as checked above, so it has to go with it.
    QVERIFY(!ui.addressLabel->font().bold());
    QVERIFY(ui.titleLabel->autoFillBackground());
    QCOMPARE(ui.titleLabel->palette().color(QPalette::Window), QColor(128, 128, 128));
}

#include "StartUpTest.moc"
LUMIVESTA_GUI_TEST_MAIN(StartUpTest)
