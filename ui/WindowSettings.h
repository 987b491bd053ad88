#pragma once
// What the window remembers between runs, in its settings file
// (~/.config/lumivesta/multi-lumivesta.conf): its place and size, the list's
// column widths and order and the column it is sorted by, how many silent
// rounds make a row gone, the inventory last held against the list, and the
// history pane's place.
// None of it touches the first scan, which is always protocol 0 on the first
// address.

#include "table/SilentRounds.h"

#include <QByteArray>
#include <QString>

class QSettings;

struct RememberedWindow {
    QByteArray geometry;    // QWidget::saveGeometry
    QByteArray listHeader;  // QHeaderView::saveState: widths, order
    int sortColumn = -1;    // -1: the table's own order
    bool sortDescending = false;
    int goneAfterRounds = SilentRounds::kDefaultRoundsBeforeGone;
    QString inventoryFile;  // empty: none
    QByteArray historyPane;  // HistoryPane::saveState: shown or not, its height
};

// Missing or unreadable values are the defaults; a number of rounds outside
// 1 to `mostRounds` is the default too.
RememberedWindow readRememberedWindow(const QSettings& settings, int mostRounds);
void writeRememberedWindow(QSettings& settings, const RememberedWindow& remembered);
