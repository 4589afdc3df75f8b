#pragma once

#include <vector>

#include "run/CheckRun.h"
#include "output/ResultsFile.h"

namespace veldorik {

// A results grid held in memory, keeping the finished rows handed to it.
class MemoryGrid : public ResultsGrid {
public:
    // The rows it has before a run, as the window's grid: a line after the 14th grows it.
    static constexpr int kInitialRows = 15;
    explicit MemoryGrid(int rows = kInitialRows) : m_rows(static_cast<std::size_t>(rows)) {}

    int rowCount() const { return static_cast<int>(m_rows.size()); }
    void setRowCount(int rows) { m_rows.resize(static_cast<std::size_t>(rows)); }
    // As the window's grid: a row more for each line after the 14th a run writes into.
    void runBegins() override { m_linesShown = 0; }
    void setCell(int column, int row, const std::string& text) override {
        for (; m_linesShown < row; ++m_linesShown)
            if (m_linesShown >= kInitialRows - 1) m_rows.emplace_back();
        m_rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column)) = text;
    }
    const std::string& cell(int column, int row) const {
        return m_rows.at(static_cast<std::size_t>(row)).at(static_cast<std::size_t>(column));
    }
    const std::vector<ResultRow>& rows() const { return m_rows; }
    void rowDone(const RowResult& row) override { done.push_back(row); }

    std::vector<RowResult> done;  // the finished rows, in the order handed over

private:
    std::vector<ResultRow> m_rows;
    int m_linesShown = 0;
};

}  // namespace veldorik
