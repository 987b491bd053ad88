#pragma once
// Notices through the desktop's notification service (org.freedesktop.
// Notifications on the session bus), or the system tray's message where no
// such service runs; nothing where neither is there.

#include "ui/DeviceNotices.h"

#include <QDBusConnection>

#include <memory>

class QWidget;

// Notices for `window`, through the service on `bus` where it runs; each
// notice replaces the one before on the desktop.
std::unique_ptr<Notifier> createDesktopNotifier(QWidget* window,
                                                const QDBusConnection& bus = QDBusConnection::sessionBus());
