#pragma once

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace veldorik {

// The table rows that lines 0, 1, 2, ... stand for, each greater than the one before: kept as
// the points where a row was passed over (a row without a donor page), so that a table of any
// length costs memory only for the rows it skips.
class RowNumbers {
public:
    // The row of the next line.
    void add(std::size_t row);
    std::size_t size() const { return m_count; }
    // The row of line i (i + 1 past the end).
    std::size_t rowOf(std::size_t i) const;
    // The line that holds row `row`; nullopt when none does.
    std::optional<std::size_t> lineOf(std::size_t row) const;

private:
    // From line `first` on, row = line + `offset`, up to the next such point.
    std::vector<std::pair<std::size_t, std::size_t>> m_steps;  // (first, offset)
    std::size_t m_count = 0;
};

}  // namespace veldorik
