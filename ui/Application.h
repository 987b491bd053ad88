#pragma once
// The application object. Besides the handlers' own guard, any exception that
// reaches the event dispatch is shown in the error box and dispatching goes on.

#include <QApplication>

class Application : public QApplication {
    Q_OBJECT
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
