// Texts from the network show exactly as they came: Qt takes a text that looks
// like HTML for rich text unless told otherwise, so a device named
// "<b>x</b><img src=...>" would show as a bold "x" and load a file.

#include "GuiSupport.h"

#include "table/DeviceTable.h"
#include "ui/DeviceListProxy.h"
#include "ui/ErrorBox.h"
#include "ui/MainWindow.h"
#include "ui/VendorRegistry.h"

#include <QLabel>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QTest>
#include <QTextDocument>
#include <QTreeView>

namespace {

const QString kMarkup = QStringLiteral("<b>x</b><img src=file:///etc/passwd>");
const QString kEntities = QStringLiteral("AT&amp;T &lt;3 <a href=\"http://example.invalid/\">link</a>");

// The text a reader sees in a widget that renders `text` in `format`, the way
// QLabel, QMessageBox and QToolTip decide it.
QString shownText(const QString& text, Qt::TextFormat format) {
    const bool rich = format == Qt::RichText || (format == Qt::AutoText && Qt::mightBeRichText(text));
    if (!rich) return text;
    QTextDocument document;
    document.setHtml(text);
    return document.toPlainText();
}

QString shownText(const QLabel* label) { return shownText(label->text(), label->textFormat()); }

}  // namespace

class PlainTextTest : public QObject {
    Q_OBJECT
    void texts_data();
private slots:
    void listShowsDeviceTextsAsTheyCame_data() { texts_data(); }
    void listShowsDeviceTextsAsTheyCame();
    void errorBoxShowsTheMessageAsItCame_data() { texts_data(); }
    void errorBoxShowsTheMessageAsItCame();
    void makerTooltipShowsTheRegistryTextAsItCame_data() { texts_data(); }
    void makerTooltipShowsTheRegistryTextAsItCame();
    void statusLineShowsItsTextsAsTheyCame_data() { texts_data(); }
    void statusLineShowsItsTextsAsTheyCame();
};

void PlainTextTest::texts_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("markup") << kMarkup;
    QTest::newRow("entities and a link") << kEntities;
}

void PlainTextTest::listShowsDeviceTextsAsTheyCame() {
    QFETCH(QString, text);
    ScanLog log;
    DeviceTable* table = nullptr;
    MainWindowDependencies machine = fakeMachine(log, {QStringLiteral("10.20.0.7")});
    machine.makeScanner = [&log, &table](DeviceTable& scanned) -> std::unique_ptr<ScanControl> {
        table = &scanned;
        return std::make_unique<FakeScanner>(log);
    };
    MainWindow window(std::move(machine));
    const Controls ui(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(table);

    table->addRow(QStringLiteral("10.0.0.9"), text, text, text);
    QTreeView* list = ui.deviceList;
    for (int column = DeviceTable::HostNameColumn; column <= DeviceTable::ExtraInfoColumn; ++column) {
        const QModelIndex index = list->model()->index(0, column);
        QCOMPARE(index.data().toString(), text);
        // The view paints what its delegate makes of the data: plain text.
        auto* delegate = qobject_cast<QStyledItemDelegate*>(list->itemDelegateForIndex(index));
        QVERIFY(delegate);
        QCOMPARE(delegate->displayText(index.data(), list->locale()), text);
        // A tooltip, where a cell has one, shows the text as it came too.
        const QString tip = index.data(Qt::ToolTipRole).toString();
        if (!tip.isEmpty()) QVERIFY2(shownText(tip, Qt::AutoText).contains(text), qPrintable(tip));
    }
}

void PlainTextTest::errorBoxShowsTheMessageAsItCame() {
    QFETCH(QString, text);
    const QString message = QStringLiteral("Could not bind to ") + text;
    QString shown;
    auto box = onNextModal([&](QWidget* modal) {
        auto* messageBox = qobject_cast<QMessageBox*>(modal);
        QVERIFY(messageBox);
        auto* label = messageBox->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
        QVERIFY(label);
        shown = shownText(label);
        messageBox->button(QMessageBox::Ok)->click();
    });
    ShowException(message);
    QVERIFY(box->seen);
    QCOMPARE(shown, message);
}

void PlainTextTest::makerTooltipShowsTheRegistryTextAsItCame() {
    QFETCH(QString, text);
    auto registry = std::make_shared<VendorRegistry>();
    QByteArray quoted = text.toUtf8();
    quoted.replace('"', "\"\"");
    QCOMPARE(registry->addCsv("Registry,Assignment,Organization Name,Organization Address\r\n"
                              "MA-L,00D0EF,\"" + quoted + "\",1 Fader Street\r\n"),
             1);
    DeviceTable table;
    table.addRow(QStringLiteral("10.0.0.9"), QStringLiteral("desk"), QStringLiteral("00-d0-ef-00-00-01"), QString());
    DeviceListProxy proxy(table);
    proxy.setVendorRegistry(registry);
    const QString tip = proxy.index(0, DeviceTable::MacAddressColumn).data(Qt::ToolTipRole).toString();
    QCOMPARE(shownText(tip, Qt::AutoText), text);
}

// The status line and its hint carry outside texts (a program holding a port
// names itself from /proc).
void PlainTextTest::statusLineShowsItsTextsAsTheyCame() {
    QFETCH(QString, text);
    ScanLog log;
    MainWindow window(fakeMachine(log, {QStringLiteral("10.20.0.7")}));
    const Controls ui(window);
    for (QLabel* label : {ui.statusLabel, ui.hintLabel}) {
        label->setText(QStringLiteral("UDP port 5353 is held by ") + text);
        QCOMPARE(shownText(label), QStringLiteral("UDP port 5353 is held by ") + text);
    }
}

LUMIVESTA_GUI_TEST_MAIN(PlainTextTest)
#include "PlainTextTest.moc"
