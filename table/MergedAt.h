#pragma once
// Rows that follow the device table's by position take a burst of new rows at
// scattered positions in one pass, not one insertion (and one move of every
// later row) each.

#include <QList>

#include <vector>

// `rows` with a new element, `make(position)`, at each of `positions`:
// ascending, each where it is once all are in.
template <typename T, typename Make>
std::vector<T> mergedAt(std::vector<T>&& rows, const QList<int>& positions, Make make) {
    std::vector<T> merged;
    merged.reserve(rows.size() + std::size_t(positions.size()));
    std::size_t old = 0;
    for (const int position : positions) {
        while (merged.size() < std::size_t(position) && old < rows.size()) merged.push_back(std::move(rows[old++]));
        merged.push_back(make(position));
    }
    while (old < rows.size()) merged.push_back(std::move(rows[old++]));
    return merged;
}
