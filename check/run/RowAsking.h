#pragma once

// The parts of a run that its ways of asking rows share (CheckRun.cpp, LaneRun.cpp,
// DeferredRun.cpp): a row's cells, its checks asked in the plan's order, its hand-over.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "plan/QueryPlan.h"
#include "run/CheckRun.h"

namespace veldorik::runparts {

// Where a row's cells go as its checks are asked: into the grid at once (one query at a time),
// or into the row alone until it is handed over in list order (queries in flight).
using CellWriter = std::function<void(int column, const std::string& text)>;

// Keeps what came of a check in `check` and writes it into cell `column`: the verdict, or
// "ошибка: ..." for a failure of this row alone. A check cut short by a stop reads
// "остановлено"; one that ends the run leaves that cell empty.
void intoCell(const CellWriter& write, int column, CheckResult& check, CheckKind kind,
              const StopFlag* stop, SearchOutcome& outcome);
// The cells a row begins with, before any of its checks is asked.
void beginCells(const RowResult& r, const RunOptions& options, const CellWriter& setCell);
// The cells of a check whose verdict the plan knows without a query; true when it is a failure
// of the row.
bool knownInto(const PlanStep& step, RowResult& r, const CellWriter& setCell);
// The cells of a row whose checks are all over.
void endCells(const RowResult& r, const RunOptions& options, const CellWriter& setCell);

// The plan and the counts of a run, shared by its rows under way. With queries in flight the
// rows' threads take turns through `mutex`, wait on `changed` for another row's answer, and
// give up when `ending` is set; they begin with the plan in list order, `begun` counting the
// rows that have, so that of two rows about one page the earlier asks, as one at a time. One
// row at a time, there is none of these.
struct RunShare {
    QueryPlan& plan;
    std::size_t& requests;
    std::size_t& rowFailures;
    std::mutex* mutex = nullptr;
    std::condition_variable* changed = nullptr;
    const bool* ending = nullptr;
    std::size_t* begun = nullptr;
};

// How asking a row came out.
enum class RowEnd {
    Done,       // every check it asks for has its verdict (or its failure of this row alone)
    Failed,     // a query failed in a way that ends the run, or was stopped
    Abandoned,  // the run ended while the row waited for another row's answer: nothing sent
};

// Line i of the lists as a row not yet asked.
RowResult rowOf(const RunSeams& s, std::size_t i);

// Asks the row's checks in the order the plan gives, on `backend`, writing its cells through
// `setCell`; `failure` takes the outcome that ended the row when it failed.
RowEnd askRow(RowResult& r, SearchBackend& backend, const RunOptions& options, const StopFlag* stop,
              RunShare& share, const CellWriter& setCell, SearchOutcome& failure);

// Fetches the finished row's page for the live check, when the run has one, and keeps the
// report in the row; false when a stop cut the fetch short. The caller counts a failed one. A
// row of a table is fetched at its donor as written and looks for its acceptor; a row with
// neither an acceptor nor the run's target is not fetched, reads "не проверялась" and is counted
// in `withoutTarget`. (RowLoop.cpp)
bool checkLive(const RunSeams& s, const RunOptions& options, RowResult& r,
               std::size_t& withoutTarget);
// Whether the row's live check failed (a failure of the row).
std::size_t liveFailed(const RowResult& r);

// How a way of asking rows ended the run, and the failure that ended it; nothing when the back
// end cannot ask that way.
using RunEnded = std::optional<std::pair<RunEnd, std::optional<SearchOutcome>>>;

// The rows asked on lanes of the back end's, several at once (LaneRun.cpp).
RunEnded runInFlight(const RunOptions& options, RunSeams& s, RunShare& share,
                     std::uint32_t pauseRange, RunOutcome& outcome);
// The rows asked through the back end's queue of deferred queries (DeferredRun.cpp).
RunEnded runDeferred(const RunOptions& options, RunSeams& s, QueryPlan& plan, RunOutcome& outcome);

}  // namespace veldorik::runparts
