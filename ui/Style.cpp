#include "ui/Style.h"

#include "ui/AuricStyle.h"
#include "ui/ErrorBox.h"

#include <QApplication>

void initUiResources() {
    static const bool done = [] {
        Q_INIT_RESOURCE(lumivesta);
        return true;
    }();
    (void)done;
}

bool TrySetStyle(const QString& name) {
    initUiResources();
    if (name != QLatin1String("Auric")) {
        ShowException(QStringLiteral("Style '%1' not found").arg(name));
        return false;
    }
    QApplication::setStyle(new AuricStyle);
    return true;
}
