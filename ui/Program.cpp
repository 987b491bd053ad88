#include "ui/Program.h"

#include "ui/ErrorBox.h"
#include "ui/Style.h"

#include <QApplication>

#include <memory>

int runProgram(const MainFormDependencies& dependencies, const QString& styleName) {
    try {
        auto mainWindow = std::make_unique<TForm1>(dependencies);
        TrySetStyle(styleName);
        mainWindow->show();
        QApplication::exec();
    } catch (...) {
        ShowCurrentException();
    }
    return 0;
}
