#include "table/FreshnessTracker.h"

#include "table/MergedAt.h"

void FreshnessTracker::insertRows(int first, int count) {
    rows_.insert(rows_.begin() + first, static_cast<std::size_t>(count), Row{rounds_.round(), false, 0, 0});
}

void FreshnessTracker::insertRowsAt(const QList<int>& positions) {
    rows_ = mergedAt(std::move(rows_), positions, [this](int) { return Row{rounds_.round(), false}; });
}

void FreshnessTracker::removeRows(int first, int count) {
    rows_.erase(rows_.begin() + first, rows_.begin() + first + count);
}

void FreshnessTracker::clear() { rows_.clear(); }

bool FreshnessTracker::heard(int row, qint64 heardMSecs, int intervalMSecs) {
    Row& entry = rows_.at(static_cast<std::size_t>(row));
    entry.lastHeardRound = rounds_.round();
    entry.heardMSecs = heardMSecs;
    entry.intervalMSecs = intervalMSecs;
    const bool wasGone = entry.gone;
    entry.gone = false;
    return wasGone;
}

std::vector<int> FreshnessTracker::startRound(qint64 startMSecs) {
    rounds_.startRound(startMSecs);
    std::vector<int> wentGone;
    for (std::size_t position = 0; position < rows_.size(); ++position) {
        Row& row = rows_[position];
        if (!row.gone && rounds_.isGoneSinceRound(row.lastHeardRound, row.heardMSecs, row.intervalMSecs)) {
            row.gone = true;
            wentGone.push_back(static_cast<int>(position));
        }
    }
    return wentGone;
}

bool FreshnessTracker::isGone(int row) const { return rows_.at(static_cast<std::size_t>(row)).gone; }
