#include "table/RowNumbers.h"

#include <algorithm>

namespace veldorik {

void RowNumbers::add(std::size_t row) {
    const std::size_t line = m_count++;
    if (m_steps.empty() || line + m_steps.back().second != row)
        m_steps.emplace_back(line, row - line);
}

std::size_t RowNumbers::rowOf(std::size_t i) const {
    if (i >= m_count) return i + 1;
    // The last step that begins at or before line i.
    const auto after =
        std::upper_bound(m_steps.begin(), m_steps.end(), i,
                         [](std::size_t line, const auto& step) { return line < step.first; });
    return i + std::prev(after)->second;
}

std::optional<std::size_t> RowNumbers::lineOf(std::size_t row) const {
    // Rows grow with lines: the step whose rows reach `row` is the last one beginning at or
    // before it.
    const auto after = std::upper_bound(
        m_steps.begin(), m_steps.end(), row,
        [](std::size_t r, const auto& step) { return r < step.first + step.second; });
    if (after == m_steps.begin()) return std::nullopt;
    const auto step = std::prev(after);
    const std::size_t line = row - step->second;
    const std::size_t end = after == m_steps.end() ? m_count : after->first;
    if (line < step->first || line >= end) return std::nullopt;
    return line;
}

}  // namespace veldorik
