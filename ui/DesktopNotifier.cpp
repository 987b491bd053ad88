#include "ui/DesktopNotifier.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QSystemTrayIcon>
#include <QWidget>

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kTitle = QStringLiteral("Tavelorn Multi Lumivesta");

bool serviceRuns(const QDBusConnection& bus) {
    if (!bus.isConnected() || !bus.interface()) return false;
    if (bus.interface()->isServiceRegistered(kService)) return true;
    const QDBusReply<QStringList> activatable = bus.interface()->activatableServiceNames();
    return activatable.isValid() && activatable.value().contains(kService);
}

class FreedesktopNotifier : public Notifier {
public:
    explicit FreedesktopNotifier(const QDBusConnection& bus) : service_(kService, kPath, kService, bus) {
        // Device names are plain text: where the service reads markup, it gets them escaped.
        const QDBusReply<QStringList> capabilities = service_.call(QStringLiteral("GetCapabilities"));
        markup_ = capabilities.isValid() && capabilities.value().contains(QStringLiteral("body-markup"));
    }

    void notify(const QString& summary, const QString& body) override {
        // One notice on the desktop at a time: each replaces the one before.
        QDBusPendingReply<uint> reply = service_.asyncCall(
            QStringLiteral("Notify"), kTitle, lastId_, QStringLiteral("com.example.MultiLumivesta"), summary,
            markup_ ? body.toHtmlEscaped() : body, QStringList(), QVariantMap(), -1);
        auto* watcher = new QDBusPendingCallWatcher(reply, &service_);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &service_, [this](QDBusPendingCallWatcher* call) {
            const QDBusPendingReply<uint> done = *call;
            if (done.isValid()) lastId_ = done.value();
            call->deleteLater();
        });
    }

private:
    QDBusInterface service_;
    bool markup_ = false;
    uint lastId_ = 0;
};

class TrayNotifier : public Notifier {
public:
    explicit TrayNotifier(QWidget* window) : tray_(window ? window->windowIcon() : QIcon(), window) {
        tray_.setToolTip(kTitle);
    }
    void notify(const QString& summary, const QString& body) override {
        tray_.show();
        tray_.showMessage(summary, body, QSystemTrayIcon::Information);
    }

private:
    QSystemTrayIcon tray_;
};

class NoNotifier : public Notifier {
public:
    void notify(const QString&, const QString&) override {}
};

}  // namespace

std::unique_ptr<Notifier> createDesktopNotifier(QWidget* window, const QDBusConnection& bus) {
    if (serviceRuns(bus)) return std::make_unique<FreedesktopNotifier>(bus);
    if (QSystemTrayIcon::isSystemTrayAvailable()) return std::make_unique<TrayNotifier>(window);
    return std::make_unique<NoNotifier>();
}
