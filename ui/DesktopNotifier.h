#pragma once
// Notices through the desktop's notification service (org.freedesktop.
// Notifications on the session bus), or the system tray's message where no
// such service runs; nothing where neither is there.

#include "ui/DeviceNotices.h"

#include <memory>

class QWidget;

std::unique_ptr<Notifier> createDesktopNotifier(QWidget* window);
