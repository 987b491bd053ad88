#include "ui/MonitorActions.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QWidget>

MonitorActions::MonitorActions(QWidget& window, QMenu& rowMenu) {
    auto add = [&](const char* name, const QString& text, const QKeySequence& keys = {}) {
        QAction* action = rowMenu.addAction(text);
        action->setObjectName(QString::fromLatin1(name));
        if (!keys.isEmpty()) {
            action->setShortcut(keys);
            action->setShortcutContext(Qt::WindowShortcut);
            window.addAction(action);
        }
        return action;
    };
    rowMenu.addSeparator();
    markAsSeen = add("MarkAsSeen", QStringLiteral("Mark as seen"), QKeySequence(Qt::CTRL | Qt::Key_M));
    removeGoneRows = add("RemoveGoneRows", QStringLiteral("Remove gone rows"));
    goneAfter = add("GoneAfter", goneAfterText(3));
    rowMenu.addSeparator();
    openInventory = add("OpenInventory", QStringLiteral("Open inventory..."), QKeySequence::Open);
    saveAsInventory = add("SaveAsInventory", QStringLiteral("Save as inventory..."));
    closeInventory = add("CloseInventory", QStringLiteral("Close inventory"));
    closeInventory->setEnabled(false);
}

QString goneAfterText(int rounds) {
    return QStringLiteral("Gone after %1 silent round%2...").arg(rounds).arg(rounds == 1 ? "" : "s");
}
