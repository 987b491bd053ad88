#include "ui/AfterFirstFrame.h"

#include <QEvent>
#include <QPointer>
#include <QTimer>

#include <vector>

namespace {

// The window's waiting work, a child of the window found by its name.
class FirstFrameWork : public QObject {
public:
    explicit FirstFrameWork(QWidget& window) : QObject(&window) {
        setObjectName(QStringLiteral("FirstFrameWork"));
        window.installEventFilter(this);
        QTimer::singleShot(kFirstFrameLatestMs, this, [this] { runNow(); });
    }

    void add(std::function<void()> work) {
        if (drawn_) {
            QTimer::singleShot(0, this, std::move(work));
            return;
        }
        waiting_.push_back(std::move(work));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The paint fills the back buffer; it is flushed to the screen once
        // the paint returns, before the loop takes the next event.
        if (event->type() == QEvent::Paint && !drawn_) QTimer::singleShot(0, this, [this] { runNow(); });
        return QObject::eventFilter(watched, event);
    }

private:
    void runNow() {
        if (drawn_) return;
        drawn_ = true;
        parent()->removeEventFilter(this);
        const QPointer<FirstFrameWork> alive(this);
        for (std::function<void()>& work : std::exchange(waiting_, {})) {
            work();
            if (!alive) return;  // the work closed the window
        }
    }

    std::vector<std::function<void()>> waiting_;
    bool drawn_ = false;
};

}  // namespace

void afterFirstFrame(QWidget& window, std::function<void()> work) {
    auto* waiting = window.findChild<FirstFrameWork*>(QStringLiteral("FirstFrameWork"), Qt::FindDirectChildrenOnly);
    if (!waiting) waiting = new FirstFrameWork(window);
    waiting->add(std::move(work));
}
