#include "ui/WindowSettings.h"

#include <QSettings>

namespace {

const QString kGeometry = QStringLiteral("window/geometry");
const QString kListHeader = QStringLiteral("list/header");
const QString kSortColumn = QStringLiteral("list/sortColumn");
const QString kSortDescending = QStringLiteral("list/sortDescending");
const QString kGoneAfterRounds = QStringLiteral("list/goneAfterRounds");
const QString kInventoryFile = QStringLiteral("inventory/file");
const QString kHistoryPane = QStringLiteral("window/historyPane");

int intOr(const QSettings& settings, const QString& key, int fallback, int least, int most) {
    bool ok = false;
    const int value = settings.value(key).toInt(&ok);
    return ok && value >= least && value <= most ? value : fallback;
}

}  // namespace

RememberedWindow readRememberedWindow(const QSettings& settings, int mostRounds) {
    RememberedWindow remembered;
    remembered.geometry = settings.value(kGeometry).toByteArray();
    remembered.listHeader = settings.value(kListHeader).toByteArray();
    remembered.sortColumn = intOr(settings, kSortColumn, -1, -1, 1000);
    remembered.sortDescending = settings.value(kSortDescending).toBool();
    remembered.goneAfterRounds = intOr(settings, kGoneAfterRounds, remembered.goneAfterRounds, 1, mostRounds);
    remembered.inventoryFile = settings.value(kInventoryFile).toString();
    remembered.historyPane = settings.value(kHistoryPane).toByteArray();
    return remembered;
}

void writeRememberedWindow(QSettings& settings, const RememberedWindow& remembered) {
    settings.setValue(kGeometry, remembered.geometry);
    settings.setValue(kListHeader, remembered.listHeader);
    settings.setValue(kSortColumn, remembered.sortColumn);
    settings.setValue(kSortDescending, remembered.sortDescending);
    settings.setValue(kGoneAfterRounds, remembered.goneAfterRounds);
    settings.setValue(kHistoryPane, remembered.historyPane);
    if (remembered.inventoryFile.isEmpty()) settings.remove(kInventoryFile);
    else settings.setValue(kInventoryFile, remembered.inventoryFile);
}
