#include "table/RowIndex.h"

#include <algorithm>

namespace {

// Sort class of a character: punctuation and symbols, then digits, then letters.
int characterClass(QChar c) {
    if (c.isDigit()) return 1;
    if (c.isLetter()) return 2;
    return 0;
}

inline void prefetchRead(const void* address) {
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address);
#else
    (void)address;
#endif
}

// The first position in [0, count) at which `before(position)` is false, for a
// predicate that is true on a leading run of positions. The loop has no branch
// on the outcome, so the two places it may read next can be fetched early.
template <typename Before, typename Prefetch>
std::size_t partitionPoint(std::size_t count, Before before, Prefetch prefetch) {
    if (count == 0) return 0;
    std::size_t base = 0;
    while (count > 1) {
        const std::size_t half = count / 2;
        prefetch(base + half / 2);
        prefetch(base + half + half / 2);
        base = before(base + half) ? base + half : base;
        count -= half;
    }
    return base + (before(base) ? 1 : 0);
}

}  // namespace

bool ipTextLess(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QChar ca = a[i];
        const QChar cb = b[i];
        if (ca == cb) continue;
        const int classA = characterClass(ca);
        const int classB = characterClass(cb);
        if (classA != classB) return classA < classB;
        const char16_t foldedA = ca.toCaseFolded().unicode();
        const char16_t foldedB = cb.toCaseFolded().unicode();
        if (foldedA != foldedB) return foldedA < foldedB;
        // Same letter in another case: lower case first.
        if (ca.isLower() != cb.isLower()) return ca.isLower();
        return ca.unicode() < cb.unicode();
    }
    return a.size() < b.size();
}

int RowIndex::compare(const QString& text, SortKey key, std::size_t position) const {
    const SortKey other = keys_[position];
    if (key != kUnpacked && other != kUnpacked) return key < other ? -1 : (key == other ? 0 : 1);
    const QString& otherText = slots_[order_[position]].ip;
    if (ipTextLess(text, otherText)) return -1;
    return ipTextLess(otherText, text) ? 1 : 0;
}

template <typename Before>
std::size_t RowIndex::search(const QString& ip, SortKey key, Before before) const {
    // With every text packed, keys alone decide.
    if (key != kUnpacked && unpackedRows_ == 0) {
        const SortKey* keys = keys_.data();
        return partitionPoint(
            keys_.size(), [&](std::size_t at) { return before(key, keys[at]); },
            [&](std::size_t at) { prefetchRead(keys + at); });
    }
    return partitionPoint(
        order_.size(), [&](std::size_t at) { return before(compare(ip, key, at), 0); }, [](std::size_t) {});
}

std::size_t RowIndex::lowerBound(const QString& ip, SortKey key) const {
    // Rows before the text: those it compares greater than.
    return search(ip, key, [](auto text, auto row) { return text > row; });
}

std::size_t RowIndex::upperBound(const QString& ip, SortKey key) const {
    return search(ip, key, [](auto text, auto row) { return text >= row; });
}

std::size_t RowIndex::placeOf(const DeviceRow& row, SortKey key) const {
    // A walk back from the upper bound over the neighbours of an equal IP
    // text, so a new address (the usual add) costs one search. The
    // neighbour's protocol first: it mostly ends the walk at once.
    std::size_t position = upperBound(row.ip, key);
    while (position > 0 && slots_[order_[position - 1]].protocol > row.protocol &&
           compare(row.ip, key, position - 1) == 0)
        --position;
    return position;
}

void RowIndex::refreshFirstPositions() const {
    for (std::size_t position = stableBelow_; position < keys_.size(); ++position) {
        const SortKey key = keys_[position];
        if (key != kUnpacked && (position == 0 || keys_[position - 1] != key))
            firstPositions_[key] = static_cast<std::uint32_t>(position);
    }
    stableBelow_ = kAllStable;
    searchesSinceRefresh_ = 0;
}

int RowIndex::searchFor(const QString& ip, SortKey key) const {
    if (key != kUnpacked && ++searchesSinceRefresh_ * kRefreshedPerSearch >= keys_.size() - stableBelow_) {
        refreshFirstPositions();
        return static_cast<int>(firstPositions_.value(key));
    }
    const std::size_t position = lowerBound(ip, key);
    // Equal packed keys mean equal texts; only unpacked ones need the text.
    if (position == order_.size() || compare(ip, key, position) != 0) return -1;
    if (key == kUnpacked && slots_[order_[position]].ip != ip) return -1;
    return static_cast<int>(position);
}

void RowIndex::insert(std::size_t position, std::uint32_t slot, SortKey key) {
    order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(position), slot);
    keys_.insert(keys_.begin() + static_cast<std::ptrdiff_t>(position), key);
    if (key == kUnpacked) ++unpackedRows_;
    else if (!firstPositions_.contains(key)) firstPositions_.insert(key, static_cast<std::uint32_t>(position));
    notePositionChanged(position);
}

std::uint32_t RowIndex::erase(std::size_t position) {
    const std::uint32_t slot = order_[position];
    order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(position));
    const SortKey key = keys_[position];
    if (key == kUnpacked) {
        --unpackedRows_;
    } else {
        // Rows of one text are adjacent: the text leaves the table with its last row.
        const bool sharedBefore = position > 0 && keys_[position - 1] == key;
        const bool sharedAfter = position + 1 < keys_.size() && keys_[position + 1] == key;
        if (!sharedBefore && !sharedAfter) firstPositions_.remove(key);
    }
    keys_.erase(keys_.begin() + static_cast<std::ptrdiff_t>(position));
    notePositionChanged(position);
    return slot;
}

void RowIndex::clear() {
    order_.clear();
    keys_.clear();
    unpackedRows_ = 0;
    firstPositions_.clear();
    stableBelow_ = kAllStable;
    searchesSinceRefresh_ = 0;
}
