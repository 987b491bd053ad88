#pragma once
// The application object. Besides the handlers' own guard, any exception that
// reaches the event dispatch is shown in the error box and dispatching goes on.

#include <QApplication>

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
    // The installed icon, from the icon theme. Its first look-up reads and
    // parses the theme's index: a few milliseconds, taken once the main window
    // is drawn.
    static void setIconFromTheme();
};
