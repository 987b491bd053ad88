#pragma once
// The order of the device table's rows and the index that finds them. Rows
// stay in ascending order of their IP text (ipTextLess), so a new row's place
// is a binary search, and a lookup by an IPv4 text is a hash lookup of its
// first position, falling back to the search where changes since made that
// position unsure. The rows themselves live in stable slots the table keeps;
// the index lists slot numbers in display order.

#include "protocols/Protocol.h"

#include <QHash>
#include <QList>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <vector>

// The order of the list: a locale-style comparison in which punctuation sorts
// before digits and digits before letters, character by character (so for IPv4
// texts 10.0.0.10 comes before 10.0.0.9). Different texts never compare equal.
bool ipTextLess(const QString& a, const QString& b);

class RowIndex {
public:
    // An IPv4 text (digits and dots, at most 15 characters) packed into 60 bits,
    // four a character, so that comparing two packed keys gives the order of
    // ipTextLess. Any other text gets kUnpacked and is compared as text.
    using SortKey = std::uint64_t;
    static constexpr SortKey kUnpacked = ~SortKey{0};
    static SortKey sortKey(const QString& ip) {
        // 0 ends the text; the dot sorts before the digits, as in ipTextLess.
        if (ip.size() > 15) return kUnpacked;
        SortKey key = 0;
        for (qsizetype i = 0; i < 15; ++i) {
            SortKey rank = 0;
            if (i < ip.size()) {
                const char16_t c = ip[i].unicode();
                if (c == u'.') rank = 1;
                else if (c >= u'0' && c <= u'9') rank = 2 + (c - u'0');
                else return kUnpacked;
            }
            key = (key << 4) | rank;
        }
        return key;
    }

    // An index of the rows in `slotRows`, which outlive it.
    explicit RowIndex(const QList<DeviceRow>& slotRows) : slots_(slotRows) {}

    std::size_t size() const { return order_.size(); }
    std::uint32_t slotAt(std::size_t position) const { return order_[position]; }
    // Throws std::out_of_range for a position past the rows.
    std::uint32_t checkedSlotAt(std::size_t position) const { return order_.at(position); }
    const DeviceRow& rowAt(std::size_t position) const { return slots_[order_[position]]; }
    const DeviceRow& rowInSlot(std::uint32_t slot) const { return slots_[slot]; }

    // The first position in display order whose IP text equals `ip`, or -1.
    // Inline: the lookup of every datagram that updates a row.
    int find(const QString& ip) const {
        const SortKey key = sortKey(ip);
        if (key != kUnpacked) {
            const auto known = firstPositions_.constFind(key);
            if (known == firstPositions_.cend()) return -1;
            if (*known < stableBelow_) return static_cast<int>(*known);
        }
        return searchFor(ip, key);
    }
    // The first position whose row is not before (lower) or is after (upper) the text.
    std::size_t lowerBound(const QString& ip, SortKey key) const;
    std::size_t upperBound(const QString& ip, SortKey key) const;
    // Where `row` (of key `key`) goes: after the rows of its IP text whose
    // protocol comes before or is its own, so the rows of one address stay in
    // catalogue order.
    std::size_t placeOf(const DeviceRow& row, SortKey key) const;

    // The row in `slot`, of key `key`, now stands at `position`.
    void insert(std::size_t position, std::uint32_t slot, SortKey key);
    // The row at `position` leaves; returns its slot.
    std::uint32_t erase(std::size_t position);
    void clear();

private:
    // -1, 0, 1 for the text with key `key` against the row at `position`.
    int compare(const QString& text, SortKey key, std::size_t position) const;
    template <typename Before>
    std::size_t search(const QString& ip, SortKey key, Before before) const;
    void notePositionChanged(std::size_t position) { stableBelow_ = std::min(stableBelow_, position); }
    void refreshFirstPositions() const;
    // find() where the index is unsure: a search, or a refresh once the
    // searches since the last one cost about as much (a search costs about as
    // much as refreshing a few dozen positions).
    int searchFor(const QString& ip, SortKey key) const;
    static constexpr std::size_t kRefreshedPerSearch = 32;

    const QList<DeviceRow>& slots_;
    // Slot numbers in display order and their packed sort keys, so an insert
    // moves a few bytes a row instead of four strings, and a search reads one
    // contiguous array.
    std::vector<std::uint32_t> order_;
    std::vector<SortKey> keys_;
    std::size_t unpackedRows_ = 0;

    // Every listed packed key with its first position as of the last refresh,
    // so a key it lacks is not listed. An add or a delete at position p leaves
    // the rows before p where they were: stored positions below stableBelow_
    // are still right, the others are searched. The index is refreshed from
    // stableBelow_ on once the searches since the last refresh have cost about
    // as much as the refresh will.
    static constexpr std::size_t kAllStable = ~std::size_t{0};
    mutable QHash<SortKey, std::uint32_t> firstPositions_;
    mutable std::size_t stableBelow_ = kAllStable;
    mutable std::size_t searchesSinceRefresh_ = 0;
};
