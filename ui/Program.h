#pragma once
// The program's start-up: creates the main window (which fills its selectors,
// localises its captions and starts the first scan before it is shown), applies
// the visual style, shows the window and runs the message loop.

#include "ui/MainWindow.h"

#include <QString>

// The real machine: its addresses and language, and the scan engine.
MainWindowDependencies thisMachine();

// Returns 0 when the main window has been closed, or after an error during
// start-up has been shown. Needs the application object to exist.
int runProgram(const MainWindowDependencies& dependencies, const QString& styleName = QStringLiteral("Auric"));
