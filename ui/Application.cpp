#include "ui/Application.h"

#include "ui/ErrorBox.h"

#include <QIcon>

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(applicationTitle());
    // The installed desktop entry and icon: task bars match the window to them by this name.
    setDesktopFileName(QStringLiteral("com.example.MultiLumivesta"));
}

void Application::setIconFromTheme() {
    setWindowIcon(QIcon::fromTheme(QStringLiteral("com.example.MultiLumivesta")));
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        ShowCurrentException();
        return false;
    }
}
