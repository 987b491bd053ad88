#include "table/HeldInsertions.h"

#include <QSet>

#include <algorithm>

const std::vector<std::size_t>& HeldInsertions::positions(const RowIndex& index) const {
    if (positionsKnown_) return positions_;
    // A held row stands among the rows of its text, not always after them (the
    // rows of one address go in catalogue order): look for the held slots in
    // each held text's run of rows.
    std::vector<std::uint32_t> held = slots_;
    std::sort(held.begin(), held.end());
    QSet<QString> heldTexts;
    for (const std::uint32_t slot : slots_) heldTexts.insert(index.rowInSlot(slot).ip);
    positions_.clear();
    for (const QString& text : heldTexts) {
        const RowIndex::SortKey key = RowIndex::sortKey(text);
        const std::size_t end = index.upperBound(text, key);
        for (std::size_t position = index.lowerBound(text, key); position < end; ++position)
            if (std::binary_search(held.begin(), held.end(), index.slotAt(position))) positions_.push_back(position);
    }
    std::sort(positions_.begin(), positions_.end());
    positionsKnown_ = true;
    return positions_;
}

std::size_t HeldInsertions::waitingBefore(std::size_t modelRow, const RowIndex& index) const {
    // With the waiting positions w[i] (i counted from announcedUpTo_)
    // ascending, w[i] - i does not decrease; the model row lies after the j of
    // them with w[i] - i <= modelRow.
    const std::vector<std::size_t>& w = positions(index);
    std::size_t low = 0, high = w.size() - announcedUpTo_;
    while (low < high) {
        const std::size_t middle = (low + high) / 2;
        if (w[announcedUpTo_ + middle] - middle <= modelRow) low = middle + 1;
        else high = middle;
    }
    return low;
}

bool HeldInsertions::scattered(const RowIndex& index) const {
    const std::vector<std::size_t>& w = positions(index);
    std::size_t runs = 1;
    for (std::size_t i = 1; i < w.size() && runs <= kMostRunsAnnouncedApart; ++i) runs += w[i] != w[i - 1] + 1;
    return runs > kMostRunsAnnouncedApart;
}

std::optional<HeldInsertions::Run> HeldInsertions::nextRun(const RowIndex& index) const {
    // Ascending, so every row before a run is known to the views already and
    // the run's positions are the same for them as in the table.
    const std::vector<std::size_t>& w = positions(index);
    if (announcedUpTo_ >= w.size()) return std::nullopt;
    std::size_t end = announcedUpTo_ + 1;
    while (end < w.size() && w[end] == w[end - 1] + 1) ++end;
    return Run{w[announcedUpTo_], w[end - 1]};
}

void HeldInsertions::forget() {
    slots_.clear();
    positions_.clear();
    positionsKnown_ = false;
    announcedUpTo_ = 0;
}
