#pragma once
// Shared pieces of the window tests: a scanner that records every scan start, a
// machine with chosen addresses and language, the window's controls found by
// their names, and a hook that acts on the next modal box from inside its own
// event loop.

#include "GuiTestMain.h"
#include "scan/ScanEngine.h"
#include "tests/support/RecordingPlatform.h"
#include "ui/Application.h"
#include "ui/EditableComboBox.h"
#include "ui/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

struct ScanStart {
    int protocolIndex;
    QString bindAddress;
    bool mainWindowVisible;  // whether any main window was on screen at that moment
};

// What the fake scanner saw, and what it is told to throw next.
struct ScanLog {
    std::vector<ScanStart> starts;
    std::function<void()> failNext;  // runs (and usually throws) inside the next scan start, then is cleared
    int probedAgain = 0;             // probes sent again since the last scan start
    ScanStatus status;               // what the scanner tells of its scan
};

class FakeScanner : public ScanControl {
public:
    explicit FakeScanner(ScanLog& log) : log_(log) {}
    void startScan(ScanChoice choice, const QString& bindAddress) override {
        bool visible = false;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qobject_cast<MainWindow*>(widget) && widget->isVisible()) visible = true;
        log_.starts.push_back({choice.index(), bindAddress, visible});
        log_.probedAgain = 0;
        choice_ = choice;
        if (log_.failNext) {
            auto fail = std::move(log_.failNext);
            log_.failNext = nullptr;
            fail();
        }
    }
    void probeAgain() override { ++log_.probedAgain; }
    ScanChoice choice() const override { return choice_; }
    ScanStatus status() const override { return log_.status; }

private:
    ScanLog& log_;
    ScanChoice choice_ = ScanChoice::one(0);
};

// `addresses` each on an interface of its own, named eth0, eth1, ... in turn.
inline QList<InterfaceAddress> onInterfacesOfTheirOwn(const QStringList& addresses) {
    QList<InterfaceAddress> named;
    for (const QString& address : addresses) named.push_back({address, QStringLiteral("eth%1").arg(named.size())});
    return named;
}

inline MainWindowDependencies fakeMachine(ScanLog& log, QStringList addresses,
                                        int primaryLanguage = PrimaryLanguage::English) {
    MainWindowDependencies machine;
    machine.localAddresses = [named = onInterfacesOfTheirOwn(addresses)] { return named; };
    machine.localIP = [addresses] { return addresses.value(0); };
    machine.primaryLanguage = [primaryLanguage] { return primaryLanguage; };
    machine.makeScanner = [&log](DeviceTable&) -> std::unique_ptr<ScanControl> {
        return std::make_unique<FakeScanner>(log);
    };
    machine.makePlatform = [] { return std::make_unique<RecordingPlatform>(); };
    return machine;
}

// Types into a selector as a user does, with the focus in the field (type-ahead needs it).
inline void typeInto(QComboBox* combo, const QString& text) {
    combo->setFocus();
    combo->lineEdit()->selectAll();
    QTest::keyClick(combo->lineEdit(), Qt::Key_Backspace);
    QTest::keyClicks(combo->lineEdit(), text);
    QCoreApplication::processEvents();
}

// The main window's controls, found as a user of the window names them: by
// their object names. A control that is missing, or of another kind, ends the
// test run with its name.
class Controls {
    QWidget& window_;  // first: the controls below are found in it as they are initialised

public:
    explicit Controls(QWidget& window) : window_(window) {}

    QPushButton* const discoverButton = find<QPushButton>("Button1");
    QLabel* const titleLabel = find<QLabel>("Label1");
    QPushButton* const aboutButton = find<QPushButton>("Button_About");
    QTreeView* const deviceList = find<QTreeView>("ListView1");
    QLabel* const yourIPLabel = find<QLabel>("Label_YourIP");
    EditableComboBox* const interfaceSelector = find<EditableComboBox>("ComboBox_NetworkInterfaces");
    QLabel* const interfaceLabel = find<QLabel>("Label2");
    QLabel* const protocolCaption = find<QLabel>("LabelProtocol");
    EditableComboBox* const protocolSelector = find<EditableComboBox>("ComboBoxProtocols");
    QLabel* const addressLabel = find<QLabel>("LabelIP");
    QCheckBox* const keepDiscoveringBox = find<QCheckBox>("KeepDiscovering");
    QMenu* const rowMenu = find<QMenu>("PopupMenu1");
    QAction* const openRowAction = find<QAction>("OpenRow");
    QAction* const openSshConsoleAction = find<QAction>("OpenSshConsole");
    QAction* const copyHostNameAction = find<QAction>("Copyhostname1");
    QAction* const copyMacAction = find<QAction>("CopyMAC1");
    QAction* const copyExtraInfoAction = find<QAction>("Copyextrainfo1");
    QAction* const goToUpdateAction = find<QAction>("Gotoupdate1");
    QAction* const copyIPAction = find<QAction>("CopyIP");
    QAction* const copyRowAction = find<QAction>("CopyRow");
    QLineEdit* const filterEdit = find<QLineEdit>("FilterEdit");
    QLabel* const statusLabel = find<QLabel>("StatusLabel");
    QLabel* const hintLabel = find<QLabel>("HintLabel");
    QPushButton* const exportButton = find<QPushButton>("ExportButton");

private:
    template <class Control>
    Control* find(const char* name) const {
        auto* control = window_.findChild<Control*>(QString::fromLatin1(name));
        if (!control) qFatal("the window has no %s named %s", Control::staticMetaObject.className(), name);
        return control;
    }
};

// Whether a message box still exists. A box whose OK was pressed is hidden at
// once but lives until its own event loop has returned; a window closed before
// then does not end the program, so tests act on the window only after this.
inline bool aMessageBoxIsOpen() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (qobject_cast<QMessageBox*>(widget)) return true;
    return false;
}

// Runs `action` once on the next modal widget, as soon as it is shown, from
// inside the box's own event loop. The hook lives as long as the test keeps it;
// `seen` tells whether the box came.
class ModalHook {
public:
    explicit ModalHook(std::function<void(QWidget*)> action) : action_(std::move(action)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal || !modal->isVisible()) return;
            poll_.stop();
            seen = true;
            action_(modal);
        });
        poll_.start(10);
    }
    bool seen = false;

private:
    std::function<void(QWidget*)> action_;
    QTimer poll_;
};

[[nodiscard]] inline std::unique_ptr<ModalHook> onNextModal(std::function<void(QWidget*)> action) {
    return std::make_unique<ModalHook>(std::move(action));
}

// What an error box showed; recordAndCloseBox fills it and presses "OK".
struct Box {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
};

[[nodiscard]] inline std::unique_ptr<ModalHook> recordAndCloseBox(Box& box) {
    return onNextModal([&box](QWidget* modal) {
        auto* message = qobject_cast<QMessageBox*>(modal);
        if (!message) return;
        box = {message->windowTitle(), message->text(), message->icon()};
        message->button(QMessageBox::Ok)->click();
    });
}

