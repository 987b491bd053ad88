#pragma once
// Rows added to the table while its views are not yet told of them: they are
// in the table at once (its count, rows and lookups see them), while the
// views hear of them only when the table announces them, in one go. This
// keeps which rows wait, where they stand, and which of them the views know
// already; the table sends the model's signals.

#include "table/RowIndex.h"

#include <cstdint>
#include <optional>
#include <vector>

class HeldInsertions {
public:
    // Rows that came in more runs of adjacent positions than this (a burst in
    // no particular order) are announced as one layout change.
    static constexpr std::size_t kMostRunsAnnouncedApart = 32;

    void hold() { holding_ = true; }
    void stopHolding() { holding_ = false; }
    bool holding() const { return holding_; }

    // The row in `slot` was added while holding.
    void noteAdded(std::uint32_t slot) {
        slots_.push_back(slot);
        positionsKnown_ = false;
    }
    bool empty() const { return slots_.empty(); }
    // Rows added but not yet announced.
    std::size_t unannounced() const { return positionsKnown_ ? positions_.size() - announcedUpTo_ : slots_.size(); }

    // The position in `index` of the row the views know as `modelRow`.
    std::size_t positionOfModelRow(int modelRow, const RowIndex& index) const {
        const auto row = static_cast<std::size_t>(modelRow);
        return unannounced() == 0 ? row : row + waitingBefore(row, index);
    }

    // The held rows' positions in `index`, ascending.
    const std::vector<std::size_t>& positions(const RowIndex& index) const;
    // True when the held rows stand in more runs than kMostRunsAnnouncedApart.
    bool scattered(const RowIndex& index) const;

    // The next run of adjacent held rows to announce, first and last
    // position, in ascending order; none once all are announced.
    struct Run {
        std::size_t first = 0;
        std::size_t last = 0;
    };
    std::optional<Run> nextRun(const RowIndex& index) const;
    // The views now know of the rows of `run` (the one nextRun gave).
    void markAnnounced(const Run& run) { announcedUpTo_ += run.last - run.first + 1; }

    // No rows held (all announced, or the table emptied); holding goes on.
    void forget();

private:
    // The held rows not yet announced that stand before the model row's position.
    std::size_t waitingBefore(std::size_t modelRow, const RowIndex& index) const;

    bool holding_ = false;
    std::vector<std::uint32_t> slots_;
    // The held rows' positions, ascending, once asked for (valid while
    // positionsKnown_); those from announcedUpTo_ on are not yet announced.
    mutable std::vector<std::size_t> positions_;
    mutable bool positionsKnown_ = false;
    std::size_t announcedUpTo_ = 0;
};
