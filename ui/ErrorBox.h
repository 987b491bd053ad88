#pragma once
// The application's error report: an exception that escapes a handler or the
// start-up is shown in a box with its message under the application's title and
// an error icon; the program then goes on (or, at start-up, ends).

#include <QString>

class QWidget;

// The title of the application, which heads every error box.
QString applicationTitle();

// Shows `message` in a modal error box over the active window.
void ShowException(const QString& message);

// The message of the exception being handled; call from inside a catch block.
// A ScanError or standard exception gives its message, anything else an empty one.
QString currentExceptionMessage();

// Shows the exception being handled; call from inside a catch block.
void ShowCurrentException();

// Runs a handler; whatever it throws is shown and goes no further.
template <class Handler>
void runGuarded(Handler&& handler) {
    try {
        handler();
    } catch (...) {
        ShowCurrentException();
    }
}
