#include "ui/Application.h"

#include "ui/ErrorBox.h"

#include <QIcon>
#include <QTimer>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(applicationTitle());
    // The installed desktop entry and icon: task bars match the window to them by this name.
    setDesktopFileName(QStringLiteral("com.example.MultiLumivesta"));
    // Looked up once the message loop runs, after the main window is on the
    // screen: the icon theme's first look-up reads and parses the theme's index,
    // a few milliseconds that would otherwise come before the window.
    QTimer::singleShot(0, this, [this] {
        setWindowIcon(QIcon::fromTheme(QStringLiteral("com.example.MultiLumivesta")));
    });
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}
