#pragma once
// How fresh each row of the device table is, counted in rounds of probes by
// the rule of SilentRounds (gone after three silent rounds unless told
// otherwise, back once heard). It follows the table's rows by position,
// so whoever changes the rows (the table itself, or an observer of its model
// signals) tells it of every insert, removal and reset.

#include "table/SilentRounds.h"

#include <QList>
#include <QtGlobal>

#include <cstdint>
#include <vector>

class FreshnessTracker {
public:
    explicit FreshnessTracker(int roundsBeforeGone = SilentRounds::kDefaultRoundsBeforeGone)
        : rounds_(roundsBeforeGone) {}

    // New rows at `first` .. `first + count - 1`, heard in the current round.
    void insertRows(int first, int count);
    // New rows at `positions`, ascending, each where it is once all are in.
    void insertRowsAt(const QList<int>& positions);
    void removeRows(int first, int count);
    // No rows; the round count goes on.
    void clear();

    // A datagram confirmed the row (it added, updated or matched it), at
    // `heardMSecs`, its device saying it announces every `intervalMSecs` (0
    // for either: not said; see SilentRounds). True when the row was gone and
    // is back with this.
    bool heard(int row, qint64 heardMSecs = 0, int intervalMSecs = 0);

    // Ends the current round and starts the next, whose probe leaves at
    // `startMSecs` (0: rounds alone count); returns the rows that went gone
    // with it, in ascending order.
    std::vector<int> startRound(qint64 startMSecs = 0);

    bool isGone(int row) const;
    int round() const { return rounds_.round(); }
    int rowCount() const { return static_cast<int>(rows_.size()); }

private:
    struct Row {
        int lastHeardRound = 0;
        bool gone = false;
        int intervalMSecs = 0;
        qint64 heardMSecs = 0;
    };
    std::vector<Row> rows_;
    SilentRounds rounds_;
};
