/*
 * Reads the row limit from a setting and words the messages for a full list.
 */
#include "table/RowBound.h"

#include <QLocale>

namespace {

QString grouped(qint64 n) { return QLocale(QLocale::English, QLocale::UnitedStates).toString(n); }

}  // namespace

int RowBound::rowsFromSetting(const QVariant& value) {
    bool ok = false;
    const int rows = value.toString().trimmed().toInt(&ok);
    // toInt also fails beyond the range of int, so 3000000000 gives the default, just as 0 does.
    return ok && rows >= 1 ? rows : kDefaultMaxRows;
}

QString listFullText(int maxRows, qint64 notListed) {
    return QStringLiteral("List full at %1 rows: %2 %3 not listed")
        .arg(grouped(maxRows), grouped(notListed), notListed == 1 ? QStringLiteral("device") : QStringLiteral("devices"));
}

QString listFullNotice(int maxRows) {
    return QStringLiteral("List full at %1 rows: new devices are counted, not listed").arg(grouped(maxRows));
}
