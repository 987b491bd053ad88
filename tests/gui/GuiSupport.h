#pragma once
// Shared pieces of the window tests: a scanner that records every scan start, a
// machine with chosen addresses and language, and a hook that acts on the next
// modal box from inside its own event loop.

#include "scan/ScanEngine.h"
#include "tests/support/RecordingPlatform.h"
#include "ui/Application.h"
#include "ui/MainWindow.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QTimer>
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

private:
    ScanLog& log_;
    ScanChoice choice_ = ScanChoice::one(0);
};

inline MainWindowDependencies fakeMachine(ScanLog& log, QStringList addresses,
                                        int primaryLanguage = PrimaryLanguage::English) {
    MainWindowDependencies machine;
    machine.localAddresses = [addresses] { return addresses; };
    machine.localIP = [addresses] { return addresses.value(0); };
    machine.primaryLanguage = [primaryLanguage] { return primaryLanguage; };
    machine.makeScanner = [&log](DeviceTable&) -> std::unique_ptr<ScanControl> {
        return std::make_unique<FakeScanner>(log);
    };
    machine.makePlatform = [] { return std::make_unique<RecordingPlatform>(); };
    return machine;
}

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

// A test main on the program's own application object, so its error guard is
// the one under test.
#define LUMIVESTA_GUI_TEST_MAIN(TestClass)                 \
    int main(int argc, char** argv) {                      \
        Application application(argc, argv);               \
        TestClass test;                                    \
        return QTest::qExec(&test, argc, argv);            \
    }
