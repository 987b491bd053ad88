#include "ui/Style.h"

#include "ui/ErrorBox.h"

#include <QApplication>
#include <QFile>

void initUiResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(lumivesta);
        return true;
    }();
    (void)done;
}

bool TrySetStyle(const QString& name) {
    initUiResources();
    QFile sheet(QStringLiteral(":/styles/%1.qss").arg(name));
    if (name.isEmpty() || !sheet.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ShowException(QStringLiteral("Style '%1' not found").arg(name));
        return false;
    }
    // One base style under the sheet, so the style looks the same on every platform.
    QApplication::setStyle(QStringLiteral("Fusion"));
    qApp->setStyleSheet(QString::fromUtf8(sheet.readAll()));
    return true;
}
