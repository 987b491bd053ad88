// The main window: its controls as designed, the selectors, the captions by
// language, the first scan, "Discover...", the error box and the anchors.

#include "GuiSupport.h"

#include "table/DeviceTable.h"
#include "protocols/Catalogue.h"
#include "ui/DeviceListProxy.h"
#include "ui/EditableComboBox.h"
#include "ui/MainWindow.h"

#include <QAbstractItemView>
#include <QAction>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QCheckBox>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <stdexcept>

namespace {

// Drives a real main window on a fake machine and checks what a user would see and what each scan
// was asked to do. Each test builds its own Window, acts on the controls through `ui`, and then
// reads two places: the widgets for what is shown, and the scan log for the protocol, the bind
// address and the visibility of the window at each start. The window scans once while it is being
// built, so the log holds one start before a test does anything, and counts of starts begin from
// there. Errors are put into the next scan through the same log, and the message box that follows
// is answered by a handler set up beforehand.
const QString kAddressA = QStringLiteral("10.20.0.7");
const QString kAddressB = QStringLiteral("192.168.55.3");
// The text given to the ScanError of the error test, which expects the same words unchanged in the
// message box.
const QString kRefusedBind = QStringLiteral("Could not bind socket. Address and port are already in use.");

// A main window on a fake machine, shown and laid out.
struct Window {
    // The order of these members matters. They are built from top to bottom, and `form` needs
    // `log` while `ui` needs `*form`. They are destroyed in reverse, so the log that the fake
    // machine writes to is still there while the window goes away.
    ScanLog log;
    std::unique_ptr<MainWindow> form;
    Controls ui;

    // By default the window has two addresses, speaks English and is on the screen. The wait is
    // for an active window, not just a visible one, because key presses and focus checks need the
    // keyboard to be in it. With `show` false the test sees the window as its constructor left it,
    // with the first scan already in the log.
    explicit Window(QStringList addresses = {kAddressA, kAddressB}, int language = PrimaryLanguage::English,
                    bool show = true)
        : form(std::make_unique<MainWindow>(fakeMachine(log, std::move(addresses), language))), ui(*form) {
        if (show) {
            form->show();
            form->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(form.get()));
        }
    }
    // Lets a test write `window->` for the main window's own methods and `window.ui` for its
    // controls. The pointer is only lent; `form` keeps the ownership.
    MainWindow* operator->() { return form.get(); }
};

}  // namespace

// Holds no state between tests. Qt Test runs the private slots in the order they are declared, and
// a slot ending in `_data` fills the table for the slot of the same name, which then runs once for
// each row. As the window is a local variable of the test, each row starts with a new window and a
// new log.
class MainWindowTest : public QObject {
    Q_OBJECT
private slots:
    void controlsAsDesigned_data();
    void controlsAsDesigned();
    void designColoursAndFonts();
    void listIsAReadOnlyReportOfTheDeviceTable();
    void popupMenuEntries();
    void tabOrderFollowsTheWindowFromTopLeft();
    void protocolSelectorFitsItsLongestLabel();

    void selectorsFromTheHostAddresses_data();
    void selectorsFromTheHostAddresses();
    void captionsFollowTheUserLanguage_data();
    void captionsFollowTheUserLanguage();
    void primaryLanguageOfLocales_data();
    void primaryLanguageOfLocales();
    void captionsOfWindowsLanguageIdentifiers_data();
    void captionsOfWindowsLanguageIdentifiers();

    void firstScanRunsBeforeTheWindowIsShown_data();
    void firstScanRunsBeforeTheWindowIsShown();
    void discoverScansWithTheChosenProtocolAndInterface_data();
    void discoverScansWithTheChosenProtocolAndInterface();
    void interfaceSelectorShowsTheChosenAddress_data();
    void interfaceSelectorShowsTheChosenAddress();
    void typeAheadSelectsTheCompletedEntry();

    void keepDiscoveringProbesAgainAndMarksSilentRowsGone();
    void errorOfAHandlerIsShownAndTheWindowGoesOn_data();
    void errorOfAHandlerIsShownAndTheWindowGoesOn();
    void aPortHeldAmongEveryProtocolNamesItsHolderInTheHint();

    void anchorsAfterResize_data();
    void anchorsAfterResize();
    void designedSizeIsTheLeast_data();
    void designedSizeIsTheLeast();
};

// One row for each control, found by its object name. With `sizesToText` true only the top left
// corner of `design` is compared, as width and height then come from the text and the font. A null
// `text` leaves a label's text unchecked, which the status and hint rows use.
void MainWindowTest::controlsAsDesigned_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("design");
    QTest::addColumn<bool>("sizesToText");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("characterHeight");
    QTest::addColumn<bool>("bold");

    // The title is 757 px wide in a window of 784 px. The remaining 27 px at the right belong to
    // the separate title band, which anchorsAfterResize measures.
    QTest::newRow("Label1") << "Label1" << "QLabel" << QRect(0, 0, 757, 47) << false << "Tavelorn Multi Lumivesta" << 32 << true;
    QTest::newRow("LabelProtocol") << "LabelProtocol" << "QLabel" << QRect(8, 55, 49, 14) << true << "Protocol:" << 12 << false;
    QTest::newRow("ComboBoxProtocols") << "ComboBoxProtocols" << "EditableComboBox" << QRect(8, 75, 140, 22) << false << "IP Audio Module" << 12 << false;
    QTest::newRow("Label_YourIP") << "Label_YourIP" << "QLabel" << QRect(180, 53, 56, 14) << true << "Your IP is:" << 12 << false;
    QTest::newRow("LabelIP") << "LabelIP" << "QLabel" << QRect(180, 78, 39, 14) << true << kAddressA << 12 << false;
    QTest::newRow("Label2") << "Label2" << "QLabel" << QRect(350, 53, 103, 14) << true << "Network interface:" << 12 << false;
    QTest::newRow("ComboBox_NetworkInterfaces") << "ComboBox_NetworkInterfaces" << "EditableComboBox" << QRect(350, 75, 120, 22) << false << kAddressA + " (eth0)" << 12 << false;
    QTest::newRow("Button_About") << "Button_About" << "QPushButton" << QRect(666, 8, 110, 25) << false << "About" << 11 << false;
    QTest::newRow("Button1") << "Button1" << "QPushButton" << QRect(666, 75, 110, 25) << false << "Discover..." << 12 << false;
    QTest::newRow("ListView1") << "ListView1" << "QTreeView" << QRect(8, 112, 768, 157) << false << QString() << 12 << false;
    QTest::newRow("KeepDiscovering") << "KeepDiscovering" << "QCheckBox" << QRect(490, 78, 150, 18) << false << QString() << 12 << false;
    // Below the designed controls, in the room the window adds under them.
    QTest::newRow("FilterEdit") << "FilterEdit" << "QLineEdit" << QRect(8, 279, 180, 22) << false << QString() << 12 << false;
    QTest::newRow("ExportButton") << "ExportButton" << "QPushButton" << QRect(666, 278, 110, 25) << false << "Export..." << 12 << false;
    QTest::newRow("StatusLabel") << "StatusLabel" << "QLabel" << QRect(196, 282, 462, 16) << false << QString() << 12 << false;
    QTest::newRow("HintLabel") << "HintLabel" << "QLabel" << QRect(8, 305, 768, 16) << false << QString() << 12 << false;
}

void MainWindowTest::controlsAsDesigned() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, design);
    QFETCH(bool, sizesToText);
    QFETCH(QString, text);
    QFETCH(int, characterHeight);
    QFETCH(bool, bold);

    Window window;
    // 277 px is the height of the designed part and 48 px the room added below it, 325 px
    // together. The lowest control, the hint, starts at 305 and is 16 px high, so it ends 4 px
    // above the window's lower edge.
    QCOMPARE(window->size(), QSize(784, 277 + 48));
    QCOMPARE(window->windowTitle(), QStringLiteral("Tavelorn Multi Lumivesta"));
    auto* control = window->findChild<QWidget*>(name);
    QVERIFY2(control, qPrintable(name));
    // Compares the exact class, not a base class: a plain QComboBox in place of an
    // EditableComboBox fails here, although the cast to QComboBox further down would accept both.
    QCOMPARE(QString::fromLatin1(control->metaObject()->className()), className);
    QCOMPARE(control->pos(), design.topLeft());
    // Three ways to check the size. A label that sizes itself is held against its own size hint,
    // which depends on the font of the machine; the protocol selector has only its height fixed;
    // all other controls must have the designed size to the pixel.
    if (sizesToText)
        QCOMPARE(control->size(), control->sizeHint());
    else if (control == window.ui.protocolSelector)
        QCOMPARE(control->height(), design.height());  // its width fits the labels (protocolSelectorFitsItsLongestLabel)
    else
        QCOMPARE(control->size(), design.size());
    // Tests for null, not for empty: a row with `QString()` skips the comparison, while a row with
    // an empty but non-null text would still demand an empty label.
    if (auto* label = qobject_cast<QLabel*>(control); label && !text.isNull()) QCOMPARE(label->text(), text);
    if (auto* button = qobject_cast<QPushButton*>(control)) QCOMPARE(button->text(), text);
    if (auto* combo = qobject_cast<QComboBox*>(control)) QCOMPARE(combo->currentText(), text);
    QCOMPARE(control->font().family(), QStringLiteral("Tahoma"));
    QCOMPARE(control->font().pixelSize(), characterHeight);
    QCOMPARE(control->font().bold(), bold);
}

void MainWindowTest::designColoursAndFonts() {
    Window window;
    const QColor blue(0, 0, 255);
    QCOMPARE(window->palette().color(QPalette::Window), QColor(160, 160, 164));
    QCOMPARE(window->font().pixelSize(), 11);
    // Only direct children are looked at, so the inner parts of combo boxes and of the list are
    // left out. Children without an object name are skipped, and so are those that are windows of
    // their own, such as a popup menu. A new control that gets a name must therefore also get the
    // blue text.
    for (QWidget* control : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (control->objectName().isEmpty() || control->isWindow()) continue;
        QCOMPARE(control->palette().color(QPalette::WindowText), blue);
        QCOMPARE(control->palette().color(QPalette::ButtonText), blue);
        QCOMPARE(control->palette().color(QPalette::Text), blue);
    }
    QVERIFY(window.ui.titleLabel->autoFillBackground());
    QCOMPARE(window.ui.titleLabel->palette().color(QPalette::Window), QColor(128, 128, 128));
    QCOMPARE(window.ui.titleLabel->alignment(), Qt::AlignCenter);
    // "About" overlaps the title band and stays on top of it, clickable.
    QVERIFY(window.ui.titleLabel->geometry().intersects(window.ui.aboutButton->geometry()));
    // `childAt` returns the topmost child at a point, so this checks the stacking order. "About"
    // reaches from x 666 to 775 and the title to 756, so the button's centre, at about x 720, lies
    // over both. If the title were raised above the button, it would be returned here and would
    // take the clicks.
    QCOMPARE(window->childAt(window.ui.aboutButton->geometry().center()), window.ui.aboutButton);
}

void MainWindowTest::listIsAReadOnlyReportOfTheDeviceTable() {
    Window window;
    QTreeView* list = window.ui.deviceList;
    // Two links are checked: the view shows the proxy from `listModel()`, and the proxy draws on
    // the device table. Rows added to `table()` reach the list only along this path.
    QCOMPARE(list->model(), &window->listModel());
    QCOMPARE(window->listModel().sourceModel(), &window->table());
    QCOMPARE(list->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(list->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(list->selectionMode(), QAbstractItemView::SingleSelection);
    QVERIFY(!list->rootIsDecorated());
    const QStringList headings{"IP", "Host name", "MAC Address", "Extra Info", "Protocol", "Site"};
    // The first three columns are 90 + 120 + 120 = 330 px wide together, which is the 330 taken
    // off the viewport's width below to get the fourth column.
    const int widths[] = {90, 120, 120};
    QCOMPARE(list->header()->count(), 6);
    for (int column = 0; column < 6; ++column)
        QCOMPARE(list->model()->headerData(column, Qt::Horizontal).toString(), headings[column]);
    QVERIFY2(list->isColumnHidden(DeviceTable::ProtocolColumn), "shown for every protocol only");
    QVERIFY2(list->isColumnHidden(DeviceTable::SiteColumn), "shown while other sites' rows are listed only");
    // The last shown column stretches to the list's right edge.
    for (int column = 0; column < 3; ++column) QCOMPARE(list->header()->sectionSize(column), widths[column]);
    // Measured against the viewport and not the list's 768 px, because the frame takes a part of
    // that width.
    QCOMPARE(list->header()->sectionSize(3), list->viewport()->width() - 330);
    QVERIFY(list->header()->stretchLastSection());
    // The window gets 200 px wider and the fourth column must take them all. It stays below 800 px
    // here, the point from which ListReadingTest expects all columns to grow together, so the sum
    // with 330 still holds.
    window->resize(984, 325);
    QTRY_COMPARE(list->header()->sectionSize(3), list->viewport()->width() - 330);
    // A hidden section reports a size of 0, so the column has to be shown to see that it has a
    // width to appear with. It is hidden again so that the rest of the test has the list as the
    // window set it up.
    list->setColumnHidden(DeviceTable::ProtocolColumn, false);
    QVERIFY(list->header()->sectionSize(DeviceTable::ProtocolColumn) > 0);
    list->setColumnHidden(DeviceTable::ProtocolColumn, true);

    // Rows of the table show up in the list; a click selects one whole row.
    window->table().addRow("10.0.0.9", "deck", "02-11-22-33-44-55", "Firm:01.02");
    window->table().addRow("10.0.0.10", "desk", "02-11-22-33-44-66", "");
    QCOMPARE(list->model()->rowCount(), 2);
    // -1 stands for no selection: adding rows must not select one.
    QCOMPARE(window->selectedRow(), -1);
    const QRect second = list->visualRect(list->model()->index(1, 2));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(window->selectedRow(), 1);
    // The selection covers whole rows of the model, so the hidden Protocol and Site columns are
    // counted too, not only the four that are seen.
    QCOMPARE(list->selectionModel()->selectedIndexes().size(), DeviceTable::ColumnCount);  // the whole row
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(window->table().rowAt(1).hostName, QStringLiteral("deck"));
    // A double click opens no editor.
    QVERIFY(list->findChildren<QLineEdit*>().isEmpty());
}

// The popup names what a double click and Shift+double click do, then the
// copies together, then the update page; the open entry says what this row's
// double click opens.
void MainWindowTest::popupMenuEntries() {
    Window window;
    // The actions come in the order of the menu, separators included. An empty name in the lists
    // below marks a separator, so both lists need an empty entry at the same place. The part of a
    // text after the tab is what Qt shows in the menu's shortcut column.
    const QList<QAction*> entries = window.ui.rowMenu->actions();
    const QStringList names{"OpenRow", "OpenSshConsole", "", "CopyIP", "Copyhostname1", "CopyMAC1",
                            "Copyextrainfo1", "CopyRow", "", "Gotoupdate1",
                            "", "MarkAsSeen", "RemoveGoneRows", "GoneAfter",
                            "", "OpenInventory", "SaveAsInventory", "CloseInventory"};
    const QStringList texts{"Open web page\tDouble click", "Open ssh console\tShift+double click", "", "Copy IP",
                            "Copy hostname", "Copy MAC", "Copy extra info", "Copy row", "", "Go to /update",
                            "", "Mark as seen", "Remove gone rows", "Gone after 3 silent rounds...",
                            "", "Open inventory...", "Save as inventory...", "Close inventory"};
    // Comes before the loop because the loop indexes all three lists by the same number; a menu
    // with fewer entries ends the test here instead of reading past the end.
    QCOMPARE(entries.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        QCOMPARE(entries[i]->isSeparator(), names[i].isEmpty());
        QCOMPARE(entries[i]->objectName(), names[i]);
        QCOMPARE(entries[i]->text(), texts[i]);
    }
    QCOMPARE(window.ui.deviceList->contextMenuPolicy(), Qt::CustomContextMenu);

    // A right click on the list opens the menu.
    bool opened = false;
    QObject::connect(window.ui.rowMenu, &QMenu::aboutToShow, [&] { opened = true; });
    // The signal is sent by hand, in place of a right click. The handler has to return with the
    // menu still open: one that waited for the menu to close would hold the test at this line, as
    // the closing comes only afterwards.
    emit window.ui.deviceList->customContextMenuRequested(QPoint(20, 20));
    QVERIFY(opened);
    window.ui.rowMenu->close();

    // On an NDI row the open entry says where the row opens.
    DeviceRow ndi{"10.0.0.9", "Camera 1", "", "", Protocol::NDI};
    window->table().addRow(ndi);
    QTreeView* list = window.ui.deviceList;
    // The row is selected first and the menu requested after it, because the open entry describes
    // the selected row. Its text is read only after the request: it says "Open web page" until
    // then, as the list of texts above shows, and must have changed by the time the menu is open.
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    emit list->customContextMenuRequested(QPoint(20, 20));
    QCOMPARE(window.ui.openRowAction->text(), QStringLiteral("Open the source in the media application\tDouble click"));
    window.ui.rowMenu->close();
}

// "Discover..." has the focus when the window opens; Tab goes through the
// window as it reads, row by row from the top left, and round again.
void MainWindowTest::tabOrderFollowsTheWindowFromTopLeft() {
    Window window;
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window.form.get()));
    QCOMPARE(QApplication::focusWidget(), window.ui.discoverButton);
    // "Discover..." stands at both ends of the list, so the last of the ten Tab presses proves
    // that the order closes into a ring. Two of the buttons and boxes have no entry in `ui` and
    // are looked up by object name.
    const QList<QWidget*> expected{window.ui.discoverButton, window.ui.deviceList, window.ui.filterEdit,
                                   window.ui.exportButton, window.ui.aboutButton,
                                   window.form->findChild<QPushButton*>("SitesButton"), window.ui.protocolSelector,
                                   window.ui.interfaceSelector, window.ui.keepDiscoveringBox,
                                   window->findChild<QCheckBox*>(QStringLiteral("Notifications")), window.ui.discoverButton};
    // Starts at 1 because entry 0, the focus at opening, has just been checked. Each key goes to
    // the widget that really has the focus, which for a combo box is its inner text field.
    for (int step = 1; step < expected.size(); ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        // An editable combo box passes its focus to its text field.
        if (focused && focused->parentWidget() && qobject_cast<QComboBox*>(focused->parentWidget()))
            focused = focused->parentWidget();
        QCOMPARE(focused, expected[step]);
    }
}

void MainWindowTest::protocolSelectorFitsItsLongestLabel() {
    Window window;
    EditableComboBox* protocols = window.ui.protocolSelector;
    // Measured in the selector's own font, so the test holds for whatever font the machine puts
    // in. The label is the one at index 7, which is chosen below.
    const int longest = protocols->fontMetrics().horizontalAdvance(QStringLiteral("LiveWire Advertisement"));
    // The drop-down list shows every label whole; the field grows from its
    // designed 140 px into the room before "Your IP is:", no further.
    QVERIFY(protocols->view()->minimumWidth() > longest);
    // The field starts at x 8 and the label beside it at x 180. Its right edge may be at most 179,
    // which leaves a width from 140 to 172 px.
    QVERIFY(protocols->width() >= 140);
    QVERIFY(protocols->geometry().right() < window.ui.yourIPLabel->x());
    QVERIFY(protocols->geometry().right() < window.ui.addressLabel->x());
    protocols->setCurrentIndex(7);
    QCOMPARE(protocols->currentText(), QStringLiteral("LiveWire Advertisement"));
    // The text field is measured and not the whole combo box, because the drop-down arrow and the
    // frame take room that the label cannot use.
    const int shown = protocols->lineEdit()->width();
    QVERIFY2(shown >= longest, qPrintable(QStringLiteral("field %1 px, label %2 px").arg(shown).arg(longest)));
}

void MainWindowTest::selectorsFromTheHostAddresses_data() {
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("labelIP");

    // Each address with its interface's name; the fake machine names them eth0, eth1 in turn.
    const QString all = QStringLiteral("all interfaces");
    QTest::newRow("no address") << QStringList{} << QStringList{all} << 0 << QString("");
    QTest::newRow("one address") << QStringList{kAddressA} << QStringList{all, kAddressA + " (eth0)"} << 1 << kAddressA;
    QTest::newRow("two addresses") << QStringList{kAddressA, kAddressB} << QStringList{all, kAddressA + " (eth0)", kAddressB + " (eth1)"} << 1 << kAddressA;
    QTest::newRow("stack order kept") << QStringList{kAddressB, kAddressA} << QStringList{all, kAddressB + " (eth0)", kAddressA + " (eth1)"} << 1 << kAddressB;
}

void MainWindowTest::selectorsFromTheHostAddresses() {
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, entries);
    QFETCH(int, selected);
    QFETCH(QString, labelIP);

    Window window(addresses);
    QComboBox* interfaces = window.ui.interfaceSelector;
    QStringList shown;
    for (int i = 0; i < interfaces->count(); ++i) shown << interfaces->itemText(i);
    QCOMPARE(shown, entries);
    QCOMPARE(interfaces->currentIndex(), selected);
    QCOMPARE(window.ui.addressLabel->text(), labelIP);

    QComboBox* protocols = window.ui.protocolSelector;
    // The protocols in index order, "All protocols" last; each entry carries its index.
    QCOMPARE(protocols->count(), kProtocolCount + 1);
    // Position and protocol index are not the same number. They agree up to entry 7, but index 8
    // means all protocols, so entry 8 carries index 9. Code that needs the protocol has to read
    // the entry's data and not its position.
    for (int i = 0; i < kProtocolCount; ++i) {
        QCOMPARE(protocols->itemText(i), protocolLabel(kProtocolIndexes[std::size_t(i)]));
        QCOMPARE(protocols->itemData(i).toInt(), kProtocolIndexes[std::size_t(i)]);
    }
    QCOMPARE(protocols->itemText(7), QStringLiteral("LiveWire Advertisement"));
    QCOMPARE(protocols->itemText(8), QStringLiteral("sACN Sources"));
    QCOMPARE(protocols->itemData(8).toInt(), Protocol::SACN);
    QCOMPARE(protocols->itemText(kProtocolCount), QStringLiteral("All protocols"));
    QCOMPARE(protocols->itemData(kProtocolCount).toInt(), kAllProtocolsIndex);
    QCOMPARE(protocols->currentIndex(), 0);
    QCOMPARE(window->protocolIndex(), 0);
}

void MainWindowTest::captionsFollowTheUserLanguage_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("yourIP");
    QTest::addColumn<QString>("about");
    QTest::addColumn<QString>("protocol");

    const QString es[] = {"Su dirección IP es:", "Acerca de Tavelorn", "Protocolo"};
    const QString pt[] = {"Seu endereço IP é:", "Sobre Tavelorn", "Protocolo"};
    const QString en[] = {"Your IP is:", "About", "Protocol:"};
    // The region must make no difference, so several countries stand for each language. German and
    // French are in the English row because a language without captions of its own falls back to
    // English.
    for (const char* locale : {"es_ES", "es_AR", "es_MX"}) QTest::newRow(locale) << locale << es[0] << es[1] << es[2];
    for (const char* locale : {"pt_BR", "pt_PT"}) QTest::newRow(locale) << locale << pt[0] << pt[1] << pt[2];
    for (const char* locale : {"en_US", "en_GB", "de_DE", "de_AT", "fr_FR"}) QTest::newRow(locale) << locale << en[0] << en[1] << en[2];
}

void MainWindowTest::captionsFollowTheUserLanguage() {
    QFETCH(QString, locale);
    QFETCH(QString, yourIP);
    QFETCH(QString, about);
    QFETCH(QString, protocol);

    // Goes the whole way from a locale through `primaryLanguageOf` to the window, so a wrong
    // language number shows up here as a wrong caption.
    Window window({kAddressA}, primaryLanguageOf(QLocale(locale)));
    QCOMPARE(window.ui.yourIPLabel->text(), yourIP);
    QCOMPARE(window.ui.aboutButton->text(), about);
    QCOMPARE(window.ui.protocolCaption->text(), protocol);
    // Labels size themselves to the localised text.
    QCOMPARE(window.ui.yourIPLabel->size(), window.ui.yourIPLabel->sizeHint());
    // Everything else stays English.
    QCOMPARE(window.ui.interfaceLabel->text(), QStringLiteral("Network interface:"));
    QCOMPARE(window.ui.discoverButton->text(), QStringLiteral("Discover..."));
    QCOMPARE(window.ui.titleLabel->text(), QStringLiteral("Tavelorn Multi Lumivesta"));
    QCOMPARE(window.ui.copyHostNameAction->text(), QStringLiteral("Copy hostname"));
    QCOMPARE(window.ui.openRowAction->text(), QStringLiteral("Open web page\tDouble click"));
}

// The numbers are the low 10 bits of the Windows identifiers in
// captionsOfWindowsLanguageIdentifiers: 0x0C0A and 0x080A both leave 10, 0x0416 and 0x0816 both
// leave 22. The C locale has no language and gives 0.
void MainWindowTest::primaryLanguageOfLocales_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<int>("primary");
    QTest::newRow("Spanish, Spain") << "es_ES" << 10;
    QTest::newRow("Spanish, Mexico") << "es_MX" << 10;
    QTest::newRow("Portuguese, Brazil") << "pt_BR" << 22;
    QTest::newRow("Portuguese, Portugal") << "pt_PT" << 22;
    QTest::newRow("English") << "en_US" << 9;
    QTest::newRow("German") << "de_DE" << 7;
    QTest::newRow("C locale") << "C" << 0;
}

void MainWindowTest::primaryLanguageOfLocales() {
    QFETCH(QString, locale);
    QFETCH(int, primary);
    QCOMPARE(primaryLanguageOf(QLocale(locale)), primary);
}

// Windows hands over a whole language identifier: its sublanguage (the region)
// sits above the low 10 bits and does not change the captions.
void MainWindowTest::captionsOfWindowsLanguageIdentifiers_data() {
    QTest::addColumn<int>("identifier");
    QTest::addColumn<QString>("about");
    // 0x0C0A is 3 * 1024 + 10: region 3 and language 10, Spanish. Mexico's 0x080A is 2 * 1024 +
    // 10, the same language with another region. A comparison of the whole number would match one
    // of them at most.
    QTest::newRow("Spanish, Spain (modern)") << 0x0C0A << "Acerca de Tavelorn";
    QTest::newRow("Spanish, Mexico") << 0x080A << "Acerca de Tavelorn";
    QTest::newRow("Portuguese, Brazil") << 0x0416 << "Sobre Tavelorn";
    QTest::newRow("Portuguese, Portugal") << 0x0816 << "Sobre Tavelorn";
    QTest::newRow("English, United States") << 0x0409 << "About";
    QTest::newRow("German, Germany") << 0x0407 << "About";
    // 0x0403 leaves 3, which is neither Spanish nor Portuguese, so the captions are the English
    // ones even though the region is the same as in other rows.
    QTest::newRow("Catalan, not Spanish") << 0x0403 << "About";
}

void MainWindowTest::captionsOfWindowsLanguageIdentifiers() {
    QFETCH(int, identifier);
    QFETCH(QString, about);
    // The window is not shown, so the captions must already be in place when the constructor
    // returns.
    Window window({kAddressA}, identifier, /*show=*/false);
    QCOMPARE(window.ui.aboutButton->text(), about);
    // Asks the caption lookup directly with the whole identifier as well, so the region has to be
    // ignored there and not only on the way through the window.
    QCOMPARE(captionsFor(identifier).about, about);
}

void MainWindowTest::firstScanRunsBeforeTheWindowIsShown_data() {
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QString>("bindAddress");
    // An empty bind address means that the scan listens on every interface; it is what the scan
    // gets when the host has no address to select.
    QTest::newRow("no address: every interface") << QStringList{} << QString();
    QTest::newRow("first address") << QStringList{kAddressA, kAddressB} << kAddressA;
}

void MainWindowTest::firstScanRunsBeforeTheWindowIsShown() {
    QFETCH(QStringList, addresses);
    QFETCH(QString, bindAddress);

    Window window(addresses, PrimaryLanguage::English, /*show=*/false);
    // Exactly one start is in the log although nothing has been shown or pressed yet. The log
    // keeps whether the main window was visible at the moment of the start, and that is how the
    // order of scan and show can be checked afterwards.
    QCOMPARE(window.log.starts.size(), std::size_t(1));
    const ScanStart& first = window.log.starts.front();
    QCOMPARE(first.protocolIndex, 0);
    QCOMPARE(first.bindAddress, bindAddress);
    QVERIFY(!first.mainWindowVisible);
    // The first scan is the only one: showing the window starts none.
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.form.get()));
    QCOMPARE(window.log.starts.size(), std::size_t(1));
}

void MainWindowTest::discoverScansWithTheChosenProtocolAndInterface_data() {
    // The first two columns are positions in the selectors, the last two what the scan must be
    // given. Interface entry 0 is "all interfaces", so entry 2 is the second address. Protocol
    // entries 8 and 9 are indexes 9 and 10, and the last entry is index 8.
    QTest::addColumn<int>("protocolEntry");
    QTest::addColumn<int>("interfaceEntry");
    QTest::addColumn<int>("protocolIndex");
    QTest::addColumn<QString>("bindAddress");

    QTest::newRow("IP Audio Module, every interface") << 0 << 0 << 0 << QString();
    QTest::newRow("Tavelorn, second address") << 1 << 2 << 1 << kAddressB;
    QTest::newRow("Art-Net, first address") << 6 << 1 << 6 << kAddressA;
    QTest::newRow("LiveWire, every interface") << 7 << 0 << 7 << QString();
    QTest::newRow("sACN Sources, every interface: entry 8 is index 9") << 8 << 0 << 9 << QString();
    QTest::newRow("PTP Clocks, every interface") << 9 << 0 << 10 << QString();
    QTest::newRow("All protocols, last entry, second address") << kProtocolCount << 2 << 8 << kAddressB;
}

void MainWindowTest::discoverScansWithTheChosenProtocolAndInterface() {
    QFETCH(int, protocolEntry);
    QFETCH(int, interfaceEntry);
    QFETCH(int, protocolIndex);
    QFETCH(QString, bindAddress);

    Window window;
    window.ui.protocolSelector->setCurrentIndex(protocolEntry);
    window.ui.interfaceSelector->setCurrentIndex(interfaceEntry);
    QCOMPARE(window.ui.protocolSelector->currentIndex(), protocolEntry);
    QCOMPARE(window.ui.interfaceSelector->currentIndex(), interfaceEntry);

    QTest::mouseClick(window.ui.discoverButton, Qt::LeftButton);
    // Two starts: the one at construction and the one of this click. The count also shows that
    // changing the two selectors has started no scan by itself.
    QCOMPARE(window.log.starts.size(), std::size_t(2));
    const ScanStart& scan = window.log.starts.back();
    QCOMPARE(scan.protocolIndex, protocolIndex);
    QCOMPARE(scan.bindAddress, bindAddress);
    QVERIFY(scan.mainWindowVisible);
    QCOMPARE(window->protocolIndex(), protocolIndex);
    // The Protocol column is hidden for a single protocol, where it would say the same in every
    // row, and shown for all protocols.
    QCOMPARE(window.ui.deviceList->isColumnHidden(DeviceTable::ProtocolColumn), protocolIndex != ScanChoice::all().index());

    // A second press scans again the same way.
    QTest::mouseClick(window.ui.discoverButton, Qt::LeftButton);
    QCOMPARE(window.log.starts.size(), std::size_t(3));
    QCOMPARE(window.log.starts.back().protocolIndex, protocolIndex);
}

void MainWindowTest::interfaceSelectorShowsTheChosenAddress_data() {
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QList<int>>("keys");  // keys pressed in the selector; 0 for none
    QTest::addColumn<QString>("typed");    // then typed, if not empty
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("labelIP");
    QTest::addColumn<QString>("fieldText");

    // The label shows the entry's address, never its text.
    const QString all = QStringLiteral("all interfaces");
    const QString entryB = kAddressB + " (eth1)";
    // The selector starts at entry 1, the first address, so one Down leads to entry 2 and one Up
    // to entry 0.
    QTest::newRow("second address") << QStringList{kAddressA, kAddressB} << QList<int>{Qt::Key_Down} << QString() << 2 << kAddressB << entryB;
    QTest::newRow("all interfaces shows the first address") << QStringList{kAddressA, kAddressB} << QList<int>{Qt::Key_Up} << QString() << 0 << kAddressA << all;
    // Without an address "all interfaces" is already the current entry, so no key can change to
    // it. Typing its text chooses it again, and that turns the empty label into 0.0.0.0. When the
    // host has addresses, the same entry shows the first of them instead.
    QTest::newRow("all interfaces alone shows 0.0.0.0") << QStringList{} << QList<int>{} << all << 0 << "0.0.0.0" << all;
    // Text that matches no entry leaves index -1 and an empty label, while the field keeps what
    // was typed.
    QTest::newRow("typed text that is no entry") << QStringList{kAddressA, kAddressB} << QList<int>{} << "172.16.9.9" << -1 << QString("") << "172.16.9.9";
    QTest::newRow("typed text of an entry") << QStringList{kAddressA, kAddressB} << QList<int>{} << entryB << 2 << kAddressB << entryB;
    QTest::newRow("typed all interfaces") << QStringList{kAddressA} << QList<int>{} << all << 0 << kAddressA << all;
}

void MainWindowTest::interfaceSelectorShowsTheChosenAddress() {
    QFETCH(QStringList, addresses);
    QFETCH(QList<int>, keys);
    QFETCH(QString, typed);
    QFETCH(int, selected);
    QFETCH(QString, labelIP);
    QFETCH(QString, fieldText);

    Window window(addresses);
    EditableComboBox* interfaces = window.ui.interfaceSelector;
    // Keys go first and typed text second; a row uses one of the two or none, so they do not mix.
    for (int key : keys) QTest::keyClick(interfaces, Qt::Key(key));
    if (!typed.isEmpty()) typeInto(interfaces, typed);
    QCOMPARE(interfaces->currentIndex(), selected);
    QCOMPARE(interfaces->currentText(), fieldText);
    QCOMPARE(window.ui.addressLabel->text(), labelIP);
    // Lets queued events run before the size is read, so that the label has had the chance to fit
    // itself to its new text.
    QCoreApplication::processEvents();
    QCOMPARE(window.ui.addressLabel->size(), window.ui.addressLabel->sizeHint());
    // The choice takes effect at the next scan only.
    QCOMPARE(window.log.starts.size(), std::size_t(1));
}

void MainWindowTest::typeAheadSelectsTheCompletedEntry() {
    Window window({kAddressA, kAddressB});
    EditableComboBox* interfaces = window.ui.interfaceSelector;
    // Only the second address begins with "192.", so the field completes to that entry. The index
    // and the label must follow the completed text at once, without Enter or a choice from the
    // drop-down list.
    typeInto(interfaces, "192.");
    QCOMPARE(interfaces->currentText(), kAddressB + " (eth1)");
    QCOMPARE(interfaces->currentIndex(), 2);
    QCOMPARE(window.ui.addressLabel->text(), kAddressB);

    // Typing on past the entry leaves no entry selected, the typed text in place.
    QTest::keyClick(interfaces->lineEdit(), Qt::Key_End);
    QTest::keyClicks(interfaces->lineEdit(), "9");
    QCoreApplication::processEvents();
    QCOMPARE(interfaces->currentText(), kAddressB + " (eth1)9");
    QCOMPARE(interfaces->currentIndex(), -1);
    QCOMPARE(window.ui.addressLabel->text(), QString());
}

void MainWindowTest::keepDiscoveringProbesAgainAndMarksSilentRowsGone() {
    Window window;
    QCheckBox* box = window.ui.keepDiscoveringBox;
    QCOMPARE(box->text(), QStringLiteral("Keep discovering"));
    QVERIFY2(!box->isChecked(), "off by default: a scan probes once");
    // Found by its object name. The test never waits for the timer: it calls `discoverAgain()`
    // itself, so four rounds pass at once and not in four times 5 seconds.
    auto* timer = window->findChild<QTimer*>(QStringLiteral("RediscoverTimer"));
    QVERIFY(timer && !timer->isActive());

    box->setChecked(true);
    QVERIFY(timer->isActive());
    QCOMPARE(timer->interval(), 5000);
    DeviceRow silent{"10.0.0.9", "deck", "", ""};
    // Last heard one second ago, so before the first round starts; no round that follows has heard
    // it.
    silent.lastSeenMSecs = QDateTime::currentMSecsSinceEpoch() - 1000;
    window->table().addRow(silent);
    // The check comes before each call, so the row must still be live after 0, 1, 2 and 3 starts
    // of a round and gone after the fourth. Four starts enclose three whole silent rounds, which
    // fits the menu's "Gone after 3 silent rounds...".
    for (int round = 1; round <= 4; ++round) {
        QVERIFY2(!window->table().isGone(0), qPrintable(QStringLiteral("gone before round %1").arg(round)));
        window->discoverAgain();
    }
    // One probe for each call. A timer that had fired in between would raise the number, so this
    // also shows that only the four calls made the rounds.
    QCOMPARE(window.log.probedAgain, 4);
    // The mark is read through the list's model, not the table, so it must pass through the proxy
    // to where the row is drawn.
    QVERIFY2(window.ui.deviceList->model()->index(0, 0).data(DeviceTable::GoneRole).toBool(), "greyed, still listed");
    // It answers again as a device of an appending protocol does, every round:
    // live again, and still one row.
    silent.lastSeenMSecs = QDateTime::currentMSecsSinceEpoch();
    // The same address comes again with a newer time. While the box is checked the table brings
    // the existing row up to date, so the count stays at 1 and the gone mark is lifted.
    window->table().addRow(silent);
    QCOMPARE(window->table().count(), 1);
    QVERIFY(!window->table().isGone(0));

    // The next scan starts afresh; turned off, nothing is sent again, and a
    // single scan lists every answer as it comes.
    QTest::mouseClick(window.ui.discoverButton, Qt::LeftButton);
    // The count of repeated probes belongs to one scan and starts again at 0 with the next. The
    // timer goes on, because the box is still checked.
    QCOMPARE(window.log.probedAgain, 0);
    QVERIFY(timer->isActive());
    box->setChecked(false);
    QVERIFY(!timer->isActive());
    QTest::mouseClick(window.ui.discoverButton, Qt::LeftButton);
    // The count is taken after the scan and compared as a difference, so the test does not depend
    // on what the scan left in the table. With the box off the same row added twice gives two
    // rows, unlike above.
    const int listed = window->table().count();
    window->table().addRow(silent);
    window->table().addRow(silent);
    QCOMPARE(window->table().count(), listed + 2);
}

void MainWindowTest::errorOfAHandlerIsShownAndTheWindowGoesOn_data() {
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");
    // `kind` picks what the scan throws: 0 a ScanError, 1 an exception from the standard library,
    // 2 a plain number. A number carries no text, so the box is expected to appear with an empty
    // message.
    QTest::newRow("scan error") << 0 << kRefusedBind;
    QTest::newRow("standard exception") << 1 << "Network is unreachable";
    QTest::newRow("anything else: empty message") << 2 << QString();
}

void MainWindowTest::errorOfAHandlerIsShownAndTheWindowGoesOn() {
    QFETCH(int, kind);
    QFETCH(QString, message);

    Window window;
    window.ui.protocolSelector->setCurrentIndex(6);
    // Set after the window has been built, so the first scan has already run and the failure meets
    // the one started by the click. The values are copied into the function, which runs later,
    // inside that scan.
    window.log.failNext = [kind, message] {
        if (kind == 0) throw ScanError(message);
        if (kind == 1) throw std::runtime_error(message.toStdString());
        throw 42;
    };
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // Has to be in place before the click. The box is modal and keeps the click from returning
    // until it is closed, so only this handler can press OK. Title, text and icon are copied out
    // because the box may be gone by the time they are compared.
    auto shown = onNextModal([&](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        QVERIFY(box);
        title = box->windowTitle();
        text = box->text();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(window.ui.discoverButton, Qt::LeftButton);
    // Without this check a scan that failed in silence would show up only as an empty title, and
    // in the row with the empty message the text would even match.
    QVERIFY(shown->seen);
    QCOMPARE(title, QStringLiteral("Tavelorn Multi Lumivesta"));
    QCOMPARE(text, message);
    QCOMPARE(icon, QMessageBox::Critical);

    // The window is still there, as it was, and scans again.
    QVERIFY(window->isVisible());
    QCOMPARE(window.ui.protocolSelector->currentIndex(), 6);
    QTest::mouseClick(window.ui.discoverButton, Qt::LeftButton);
    // Three starts: at construction, the one that failed and the one after it. The failed scan is
    // counted too, and the failure applies to one scan only, as the next press goes through.
    QCOMPARE(window.log.starts.size(), std::size_t(3));
    QCOMPARE(window.log.starts.back().protocolIndex, 6);
    QVERIFY(!QApplication::activeModalWidget());
}

// A scan of every protocol whose mDNS port another program holds: the hint
// names that port and its holder, which the error of the whole scan does not say first.
void MainWindowTest::aPortHeldAmongEveryProtocolNamesItsHolderInTheHint() {
    Window window;
    selectChoice(window.ui.protocolSelector, ScanChoice::all());
    const QString refused = QString::fromLatin1(kBindRefused);
    // The error is built in two layers: an inner one that knows the port and the process holding
    // it, and an outer one for the protocols that failed, whose text begins with NDI. The hint
    // must find port 5353 and process 4711 in the inner error, as the outer text does not name
    // them.
    window.log.failNext = [refused] {
        const ScanError held = ScanError::portHeld(refused, 5353, {{4711, QStringLiteral("lab_udp")}});
        throw ProtocolsFailed(ScanError::ofProtocols(QStringLiteral("NDI could not listen: ") + refused, true, {held}));
    };
    // The box is only closed here, since its content is the subject of
    // errorOfAHandlerIsShownAndTheWindowGoesOn. The hint is read after the click has returned.
    auto shown = onNextModal([](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) box->button(QMessageBox::Ok)->click();
    });
    QTest::mouseClick(window.ui.discoverButton, Qt::LeftButton);
    QVERIFY(shown->seen);
    QCOMPARE(window.ui.hintLabel->text(),
             QStringLiteral("The scan failed: NDI could not listen: %1 UDP port 5353 is held by lab_udp (pid 4711), which "
                            "does not share it; close it and press Discover... again.").arg(refused));
}

void MainWindowTest::anchorsAfterResize_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("wider and taller") << QSize(984, 425);
    QTest::newRow("wider only") << QSize(1200, 325);
    QTest::newRow("taller only") << QSize(784, 600);
}

void MainWindowTest::anchorsAfterResize() {
    QFETCH(QSize, size);
    Window window;
    // How much the window grows over its designed 784 x 325. For 984 x 425 both values are
    // positive, 200 and 100; the other two rows change one direction each, so a control tied to
    // the wrong edge shows up.
    const int dx = size.width() - 784;
    const int dy = size.height() - (277 + 48);
    // Remembered before the resize because these two measures depend on the font and have no fixed
    // number; they only have to stay the same.
    const QPoint labelIPAt = window.ui.addressLabel->pos();
    const QSize protocolsSize = window.ui.protocolSelector->size();
    window->resize(size);
    QTRY_COMPARE(window->size(), size);
    QCoreApplication::processEvents();

    // The expected places follow three patterns. The title grows in width, the list in both
    // directions, and the buttons at the right move without growing. For 984 x 425 the list
    // becomes 968 x 257 and "Discover..." moves to x 866.
    QCOMPARE(window.ui.titleLabel->geometry(), QRect(0, 0, 757 + dx, 47));
    // The title's band reaches the right edge behind the title and "About".
    QCOMPARE(window->findChild<QWidget*>(QStringLiteral("TitleBand"))->geometry(), QRect(0, 0, 784 + dx, 47));
    QCOMPARE(window.ui.aboutButton->geometry(), QRect(666 + dx, 8, 110, 25));
    QCOMPARE(window.ui.discoverButton->geometry(), QRect(666 + dx, 75, 110, 25));
    QCOMPARE(window.ui.deviceList->geometry(), QRect(8, 112, 768 + dx, 157 + dy));
    // The selectors and their captions are tied to the top left, so neither `dx` nor `dy` appears
    // here.
    QCOMPARE(window.ui.protocolSelector->geometry(), QRect(QPoint(8, 75), protocolsSize));
    QCOMPARE(window.ui.interfaceSelector->geometry(), QRect(350, 75, 120, 22));
    QCOMPARE(window.ui.protocolCaption->pos(), QPoint(8, 55));
    QCOMPARE(window.ui.yourIPLabel->pos(), QPoint(180, 53));
    QCOMPARE(window.ui.interfaceLabel->pos(), QPoint(350, 53));
    QCOMPARE(window.ui.addressLabel->pos(), labelIPAt);
    // The controls below the list all move down by `dy`, as the list above them grows by the same
    // amount. The status and hint lines also take the extra width, while "Export..." moves with
    // the right edge: for 984 x 425 it is at 866, 378.
    QCOMPARE(window.ui.filterEdit->geometry(), QRect(8, 279 + dy, 180, 22));
    QCOMPARE(window.ui.statusLabel->geometry(), QRect(196, 282 + dy, 462 + dx, 16));
    QCOMPARE(window.ui.exportButton->geometry(), QRect(666 + dx, 278 + dy, 110, 25));
    QCOMPARE(window.ui.hintLabel->geometry(), QRect(8, 305 + dy, 768 + dx, 16));
}

// Below the designed size the controls would overlap: the window cannot be
// made smaller, and at its designed size, in every language of its captions,
// no two controls overlap but "About" on the title band it is designed over.
void MainWindowTest::designedSizeIsTheLeast_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QSize>("asked");
    // Each size asked for is below 784 x 325 in both directions, so width and height have to be
    // held at the same time.
    QTest::newRow("English, narrower and shorter") << int(PrimaryLanguage::English) << QSize(704, 285);
    QTest::newRow("English, 400 x 200") << int(PrimaryLanguage::English) << QSize(400, 200);
    QTest::newRow("Spanish, 320 x 240") << int(PrimaryLanguage::Spanish) << QSize(320, 240);
    QTest::newRow("Portuguese, 600 x 300") << int(PrimaryLanguage::Portuguese) << QSize(600, 300);
}

void MainWindowTest::designedSizeIsTheLeast() {
    QFETCH(int, language);
    QFETCH(QSize, asked);
    Window window({kAddressA, kAddressB}, language);
    const QSize designed(784, 277 + 48);
    QCOMPARE(window->minimumSize(), designed);
    // `resize` keeps to the minimum size, so the window stays at its designed size whatever is
    // asked.
    window->resize(asked);
    QCoreApplication::processEvents();
    QCOMPARE(window->size(), designed);
    QCOMPARE(window.ui.deviceList->geometry(), QRect(8, 112, 768, 157));

    // "About" lies on the title, and the title's band behind both.
    auto* band = window->findChild<QWidget*>(QStringLiteral("TitleBand"));
    QVERIFY(band);
    // The View menu's button lies on the title band's left end, as "About" on its right.
    QWidget* view = window->findChild<QWidget*>(QStringLiteral("ViewMenu"));
    // The pairs are sets, so it makes no difference which of the two controls comes first in the
    // loop below. A control that is meant to lie over another needs its own pair here.
    const QList<QSet<QWidget*>> designedOverlaps{{window.ui.titleLabel, window.ui.aboutButton},
                                                 {band, window.ui.titleLabel},
                                                 {band, window.ui.aboutButton},
                                                 {band, view},
                                                 {window.ui.titleLabel, view}};
    QList<QWidget*> controls;
    // Takes the controls from the window itself and not from a list of names, so a control added
    // later is checked for overlaps without a change here. Hidden ones are left out, as they
    // cannot cover anything.
    for (QWidget* control : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (control->isVisible() && !control->isWindow()) controls << control;
    // Guards the loop below: if the search found few or no controls, there would be no pairs to
    // compare and the test would pass without having checked anything. 15 is the number of
    // controls listed in controlsAsDesigned_data.
    QVERIFY(controls.size() >= 15);
    for (int i = 0; i < controls.size(); ++i) {
        // `j` starts after `i`, so each pair is looked at once and no control is compared with
        // itself.
        for (int j = i + 1; j < controls.size(); ++j) {
            if (designedOverlaps.contains(QSet<QWidget*>{controls[i], controls[j]})) continue;
            // Controls may touch but must not share a pixel. The status line, for example, covers
            // x 196 to 657 and "Export..." begins at 666. The message names both controls, since
            // the row's name only tells the language and the size.
            QVERIFY2(!controls[i]->geometry().intersects(controls[j]->geometry()),
                     qPrintable(controls[i]->objectName() + QStringLiteral(" overlaps ") + controls[j]->objectName()));
        }
    }
}

#include "MainWindowTest.moc"
LUMIVESTA_GUI_TEST_MAIN(MainWindowTest)
