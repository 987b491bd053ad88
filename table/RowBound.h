#pragma once
// The most rows the device table lists, so that a flood of replies (one host
// sending distinct names or addresses as fast as the receive path takes them)
// cannot grow it until the machine runs out of memory. Past the bound new rows
// are dropped and counted; listed rows go on being updated, confirmed and
// removed, and a removal makes room for one new row again.

#include <QString>
#include <QVariant>
#include <QtGlobal>

class RowBound {
public:
    // About 90 MB of rows at some 450 bytes a row.
    static constexpr int kDefaultMaxRows = 200'000;

    int maxRows() const { return maxRows_; }
    // At least one row; rows listed beyond a lowered bound stay listed.
    void setMaxRows(int rows) { maxRows_ = qMax(1, rows); }
    // The bound a stored setting gives: a whole number of at least one, else
    // (none, zero, negative, not a number) the default.
    static int rowsFromSetting(const QVariant& value);

    // True when a table of `rows` rows takes one more. Else the new row is
    // counted as not listed; `firstDropped` is set for the first one since
    // the last reset.
    bool admits(int rows, bool* firstDropped = nullptr) {
        if (rows < maxRows_) return true;
        if (firstDropped) *firstDropped = notListed_ == 0;
        ++notListed_;
        return false;
    }
    // New rows dropped since the last reset.
    qint64 notListed() const { return notListed_; }
    bool full() const { return notListed_ > 0; }
    void reset() { notListed_ = 0; }

private:
    int maxRows_ = kDefaultMaxRows;
    qint64 notListed_ = 0;
};

// "List full at 200,000 rows: 1,234 devices not listed" (numbers grouped by
// thousands whatever the locale, as the rest of the texts are English).
QString listFullText(int maxRows, qint64 notListed);
// "List full at 200,000 rows: new devices are counted, not listed", said
// when the first row is dropped.
QString listFullNotice(int maxRows);
