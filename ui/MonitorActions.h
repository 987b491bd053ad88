#pragma once
// The list's monitor entries at the end of the row popup, each also a
// shortcut of the whole window: mark the list as seen, clear the gone rows,
// how many silent rounds make a row gone, and the inventory it is held against.

class QAction;
class QMenu;
class QWidget;

struct MonitorActions {
    MonitorActions(QWidget& window, QMenu& rowMenu);

    QAction* markAsSeen;      // Ctrl+M
    QAction* removeGoneRows;
    QAction* goneAfter;       // its text names the rounds (see goneAfterText)
    QAction* openInventory;   // Ctrl+O
    QAction* saveAsInventory;
    QAction* closeInventory;  // enabled while an inventory is open
};

#include <QString>

// "Gone after 3 silent rounds...".
QString goneAfterText(int rounds);
