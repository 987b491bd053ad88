// The About box: its controls, the ways to close it, a fresh box per click,
// and its anchors.

#include "GuiSupport.h"

#include "table/DeviceTable.h"
#include "ui/EditableComboBox.h"
#include "ui/AboutBox.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QWindow>

namespace {

// Checks the About box both on its own and through the main window's about button: pixel geometry,
// texts, focus, exec results and behaviour on resize. Since exec() blocks until the box closes,
// the modal tests first register a callback with onNextModal, and that callback closes the box
// from inside, mostly through closeAboutBox. What the callback saw is left in local flags and
// verified once the blocking call has returned. The _data methods supply the rows for the test of
// the same name.
enum class CloseBy { OkButton, Enter, CloseBox };

// Closes an About box the given way; returns whether it was one.
bool closeAboutBox(QWidget* modal, CloseBy how) {
    // Null for a modal of another class, which is then left as it is; callers that store the
    // result fail on QVERIFY(closed).
    auto* about = qobject_cast<AboutBox*>(modal);
    if (!about) return false;
    switch (how) {
    case CloseBy::OkButton: QTest::mouseClick(about->okButton, Qt::LeftButton); break;
    // The key goes straight to the button, so this way does not depend on where the focus is.
    case CloseBy::Enter: QTest::keyClick(about->okButton, Qt::Key_Return); break;
    // close() sends the same close event as the button in the window frame, so the box's own close
    // handling runs.
    case CloseBy::CloseBox: about->close(); break;
    }
    return true;
}

}  // namespace

// Lets a CloseBy travel in a QVariant, which addColumn and QFETCH need. It has to stand at global
// scope and before the first use of the type as a test column.
Q_DECLARE_METATYPE(CloseBy)

class AboutBoxTest : public QObject {
    Q_OBJECT
private slots:
    void controlsAsDesigned();
    void closeWaysAndTheirResults_data();
    void closeWaysAndTheirResults();
    void escapeLeavesTheBoxOpen();
    void aboutButtonOpensAFreshBoxEachTime_data();
    void aboutButtonOpensAFreshBoxEachTime();
    void anchorsAfterResize_data();
    void anchorsAfterResize();
};

void AboutBoxTest::controlsAsDesigned() {
    AboutBox about(nullptr);
    about.show();
    // The checks on scroll bar visibility and focus further down mean something only once the box
    // is on screen.
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QCOMPARE(about.windowTitle(), QStringLiteral("About us"));
    // This is the base size from which anchorsAfterResize counts its differences.
    QCOMPARE(about.size(), QSize(427, 374));
    QCOMPARE(about.font().pixelSize(), 11);

    QCOMPARE(about.bannerImage->objectName(), QStringLiteral("Image1"));
    QCOMPARE(about.bannerImage->geometry(), QRect(9, 8, 410, 97));
    QVERIFY(about.bannerImage->hasScaledContents());
    const QPixmap banner = about.bannerImage->pixmap();
    // The picture is larger than its 410 x 97 label, so without scaled contents only a part of it
    // would show.
    QCOMPARE(banner.size(), QSize(512, 124));

    QCOMPARE(about.creditLabel->objectName(), QStringLiteral("Label_Tavelorn"));
    QCOMPARE(about.creditLabel->geometry(), QRect(8, 135, 411, 25));
    QCOMPARE(about.creditLabel->font().pixelSize(), 21);
    QCOMPARE(about.creditLabel->alignment(), Qt::AlignCenter);
    QVERIFY(!about.creditLabel->text().trimmed().isEmpty());
    // The credit line fits its fixed width.
    QVERIFY(about.creditLabel->fontMetrics().horizontalAdvance(about.creditLabel->text()) <= 411);

    // The version, between the banner and the credit line, overlapping neither.
    QCOMPARE(about.versionLabel->objectName(), QStringLiteral("Label_Version"));
    QVERIFY2(QRegularExpression(QStringLiteral("^Version \\d+\\.\\d+\\.\\d+$")).match(about.versionLabel->text()).hasMatch(),
             qPrintable(about.versionLabel->text()));
    // QRect::bottom() is top + height - 1, so the banner ends at 8 + 97 - 1 = 104 and the version
    // must fit in rows 105 to 134, above the credit line at 135.
    QVERIFY(about.versionLabel->geometry().top() > about.bannerImage->geometry().bottom());
    QVERIFY(about.versionLabel->geometry().bottom() < about.creditLabel->geometry().top());
    QVERIFY(about.versionLabel->fontMetrics().height() <= about.versionLabel->height());

    QCOMPARE(about.contactText->objectName(), QStringLiteral("Memo1"));
    QCOMPARE(about.contactText->geometry(), QRect(61, 174, 305, 147));
    QCOMPARE(about.contactText->font().pixelSize(), 19);
    QVERIFY(about.contactText->isReadOnly());
    const QTextDocument* memo = about.contactText->document();
    QCOMPARE(memo->blockCount(), 6);
    for (QTextBlock line = memo->begin(); line.isValid(); line = line.next()) {
        QVERIFY(!line.text().trimmed().isEmpty());
        // The mask drops the vertical bits, so a vertical flag on the block cannot fail the
        // comparison.
        QCOMPARE(line.blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
    QVERIFY(!about.contactText->verticalScrollBar()->isVisible());  // all six lines in view
    // Blocks count from zero: 4 is the fifth line and 5 the last.
    QVERIFY(memo->findBlockByNumber(4).text().contains('@'));  // e-mail address
    QVERIFY(memo->findBlockByNumber(5).text().startsWith("www."));

    QCOMPARE(about.okButton->objectName(), QStringLiteral("Button1"));
    QCOMPARE(about.okButton->text(), QStringLiteral("Ok"));
    QCOMPARE(about.okButton->geometry(), QRect(176, 341, 75, 25));
    QVERIFY(about.okButton->isDefault());
    QCOMPARE(about.focusWidget(), about.okButton);
    QCOMPARE(about.okButton->nextInFocusChain(), about.contactText);
}

void AboutBoxTest::closeWaysAndTheirResults_data() {
    QTest::addColumn<CloseBy>("how");
    QTest::addColumn<int>("result");
    // Ok and Enter must end exec() with 7, which differs from both QDialog::Accepted (1) and
    // QDialog::Rejected (0), so a plain accept() would fail here.
    QTest::newRow("Ok") << CloseBy::OkButton << 7;
    QTest::newRow("Enter") << CloseBy::Enter << 7;
    QTest::newRow("close box") << CloseBy::CloseBox << int(QDialog::Rejected);
}

void AboutBoxTest::closeWaysAndTheirResults() {
    QFETCH(CloseBy, how);
    QFETCH(int, result);
    AboutBox about(nullptr);
    bool closed = false;
    // Registered before exec(), which returns only after the box is closed. The captured locals
    // outlive the callback because exec() runs within this function.
    auto shown = onNextModal([&](QWidget* modal) { closed = closeAboutBox(modal, how); });
    QCOMPARE(about.exec(), result);
    QVERIFY(shown->seen);
    QVERIFY(closed);
}

void AboutBoxTest::escapeLeavesTheBoxOpen() {
    AboutBox about(nullptr);
    bool openAfterEscape = false;
    auto hook = onNextModal([&](QWidget* modal) {
        QTest::keyClick(modal, Qt::Key_Escape);
        // Read before Ok closes the box. QDialog rejects on Escape by default; if that happened
        // here, this would be false and exec() would not return 7.
        openAfterEscape = modal->isVisible();
        closeAboutBox(modal, CloseBy::OkButton);
    });
    QCOMPARE(about.exec(), 7);
    QVERIFY(openAfterEscape);
}

void AboutBoxTest::aboutButtonOpensAFreshBoxEachTime_data() {
    QTest::addColumn<CloseBy>("how");
    QTest::newRow("Ok") << CloseBy::OkButton;
    QTest::newRow("Enter") << CloseBy::Enter;
    QTest::newRow("close box") << CloseBy::CloseBox;
}

void AboutBoxTest::aboutButtonOpensAFreshBoxEachTime() {
    QFETCH(CloseBy, how);
    ScanLog log;
    MainWindow window(fakeMachine(log, {"10.1.1.1"}));
    const Controls ui(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // One row, a changed protocol choice and the label text are the state compared again after
    // both rounds.
    window.table().addRow("10.1.1.50", "amp", "02-0a-0b-0c-0d-0e", "");
    ui.protocolSelector->setCurrentIndex(3);
    const QString labelIP = ui.addressLabel->text();

    for (int round = 0; round < 2; ++round) {
        // A QPointer turns null when its object is destroyed. It would also be null after a failed
        // cast, so box.isNull() proves deletion only together with closed.
        QPointer<AboutBox> box;
        bool ownedByWindow = false, mainWindowBlocked = false, closed = false;
        auto shown = onNextModal([&](QWidget* modal) {
            box = qobject_cast<AboutBox*>(modal);
            ownedByWindow = modal->parentWidget() == &window;
            mainWindowBlocked = !window.isEnabled() || QApplication::activeModalWidget() == modal;
            closed = closeAboutBox(modal, how);
        });
        QTest::mouseClick(ui.aboutButton, Qt::LeftButton);
        QVERIFY(shown->seen);
        QVERIFY(closed);
        QVERIFY(ownedByWindow);
        QVERIFY(mainWindowBlocked);
        QVERIFY2(box.isNull(), "the About box outlived its click");
        // Searches all descendants, so it also finds a box other than the one the callback saw.
        QVERIFY(window.findChildren<AboutBox*>().isEmpty());
    }
    // Nothing of the main window changed.
    QVERIFY(window.isVisible());
    QCOMPARE(window.table().rowCount(), 1);
    QCOMPARE(ui.protocolSelector->currentIndex(), 3);
    QCOMPARE(ui.addressLabel->text(), labelIP);
    // Still a single logged start after two openings of the box.
    QCOMPARE(log.starts.size(), std::size_t(1));
    QVERIFY(!QApplication::activeModalWidget());
}

void AboutBoxTest::anchorsAfterResize_data() {
    QTest::addColumn<QSize>("size");
    // Gives dx = 100 and dy = 100: the banner becomes 510 wide and "Ok" moves to y = 441. The
    // narrower row gives dx = -100 and dy = 0, so the banner shrinks to 310 and "Ok" keeps y =
    // 341.
    QTest::newRow("wider and taller") << QSize(527, 474);
    QTest::newRow("narrower") << QSize(327, 374);
}

void AboutBoxTest::anchorsAfterResize() {
    QFETCH(QSize, size);
    AboutBox about(nullptr);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    about.resize(size);
    // Polls, because the window system may apply the new size only after resize() has returned.
    QTRY_COMPARE(about.size(), size);
    QCoreApplication::processEvents();
    const int dx = size.width() - 427;
    const int dy = size.height() - 374;
    QCOMPARE(about.bannerImage->geometry(), QRect(9, 8, 410 + dx, 97));
    QCOMPARE(about.creditLabel->geometry(), QRect(8, 135, 411 + dx, 25));
    QCOMPARE(about.contactText->geometry(), QRect(61, 174, 305 + dx, 147));
    // "Ok" keeps its distance from the bottom and stays centred.
    QCOMPARE(about.okButton->size(), QSize(75, 25));
    QCOMPARE(about.okButton->y(), 341 + dy);
    // center() rounds down to a whole pixel; the added half gives the true middle of an odd width.
    // At the designed size that is 176 + 37 + 0.5 = 213.5, exactly 427 / 2. One pixel of slack
    // allows for rounding when the button is moved.
    QVERIFY(qAbs(about.okButton->geometry().center().x() + 0.5 - size.width() / 2.0) <= 1.0);
}

#include "AboutBoxTest.moc"
LUMIVESTA_GUI_TEST_MAIN(AboutBoxTest)
