#pragma once

#include <array>
#include <cstddef>
#include <mutex>

#include "run/CheckRun.h"

namespace veldorik::runparts {

// What every way of asking rows does with a row once it is taken and once it is asked, written
// once: the row shown as waiting, the cells of a row asked apart from
// the grid, the live fetch at hand-over, the row's failures counted, the row handed to the grid,
// and the row the run is told at when it ends.
class RowHandOver {
public:
    // With `counted`, the row failures are counted under it (lanes count theirs too).
    RowHandOver(const RunOptions& options, RunSeams& s, RunOutcome& outcome,
                std::mutex* counted = nullptr)
        : m_options(options), m_s(s), m_outcome(outcome), m_counted(counted) {}

    // A row taken is shown as waiting for its answers.
    void awaiting(const RowResult& r);
    // The cells of a row asked apart from the grid (those `written`) go to the grid, and the
    // progress to its line.
    void cells(const RowResult& r, const std::array<bool, 3>& written);
    // The row's page fetched for the live check, a failure of it counted, the row handed to the
    // grid; false (nothing handed over) when a stop cut the fetch short.
    bool finish(RowResult& r);
    // The run is told at this row.
    void blame(const RowResult& r);
    bool blamed() const { return m_outcome.line != 0; }
    // The row was finished: the run is told at none.
    void unblame() {
        m_outcome.line = 0;
        m_outcome.page.clear();
    }

private:
    const RunOptions& m_options;
    RunSeams& m_s;
    RunOutcome& m_outcome;
    std::mutex* m_counted;
};

}  // namespace veldorik::runparts
