#include "run/RowAsking.h"

#include <chrono>
#include <utility>

#include "base/StopFlag.h"
#include "search/Verdicts.h"

namespace veldorik::runparts {
namespace {

// Asks one check of the back end, writes what came of it into cell `column` and keeps it in
// `check` (intoCell). One that throws leaves that cell empty, so that no verdict of an earlier
// run stands there (and a save does not write one).
template <typename Ask>
SearchOutcome checkInto(const CellWriter& write, int column, CheckResult& check, CheckKind kind,
                        const StopFlag* stop, Ask&& ask) {
    SearchOutcome outcome;
    try {
        outcome = ask();
    } catch (...) {
        write(column, std::string());
        throw;
    }
    intoCell(write, column, check, kind, stop, outcome);
    return outcome;
}

// One row's checks asked in the order the plan gives, on `backend`, writing its cells through
// `setCell`: its turn among the rows, its hold on its page, and each step of the plan (a wait
// for another row's answer, a verdict known without a query, a query of its own).
class RowAsker {
public:
    RowAsker(RowResult& r, SearchBackend& backend, const RunOptions& options, const StopFlag* stop,
             RunShare& share, const CellWriter& setCell)
        : m_r(r),
          m_backend(backend),
          m_options(options),
          m_stop(stop),
          m_share(share),
          m_setCell(setCell),
          m_turnPassed(!share.begun) {
        if (share.mutex) m_lock = std::unique_lock(*share.mutex);
    }

    // `failure` takes the outcome that ended the row when it failed.
    RowEnd ask(SearchOutcome& failure) {
        waitTurn();
        if (m_r.page.empty()) {
            passTurn();
            if (m_lock.owns_lock()) m_lock.unlock();
            // Nothing to ask about: no request, and no cell of an earlier run left standing.
            for (int column = 0; column < 3; ++column) m_setCell(column, std::string());
            return RowEnd::Done;
        }
        m_pageAndAnchor = m_r.page + "/" + m_r.anchor;
        beginCells(m_r, m_options, m_setCell);
        m_row = m_share.plan.beginRow(m_r.line, m_r.page, m_r.anchor);
        for (;;) {
            const std::optional<PlanStep> step = m_share.plan.next(m_row);
            passTurn();
            if (!step) break;
            if (step->wait) {
                if (!waitForAnswer()) {
                    endRow();
                    return RowEnd::Abandoned;
                }
                continue;
            }
            if (!askStep(*step, failure)) return RowEnd::Failed;
        }
        endRow();
        if (m_lock.owns_lock()) m_lock.unlock();
        endCells(m_r, m_options, m_setCell);
        return RowEnd::Done;
    }

private:
    // This row's turn to begin: the rows begin with the plan in list order.
    void waitTurn() {
        if (!m_share.begun) return;
        const auto index = static_cast<std::size_t>(m_r.row - 1);
        m_share.changed->wait(m_lock, [&] { return *m_share.begun == index; });
    }

    // Once the row's first step is known, the next row's turn.
    void passTurn() {
        if (m_turnPassed) return;
        m_turnPassed = true;
        ++*m_share.begun;
        m_share.changed->notify_all();
    }

    // The row's hold on its page goes with it, however it ends.
    void endRow() {
        if (m_share.mutex && !m_lock.owns_lock()) m_lock.lock();
        m_share.plan.endRow(m_row);
        if (m_share.changed) m_share.changed->notify_all();
    }

    // Waits a while for another row's answer; false when the run is ending and the row is to
    // be given up.
    bool waitForAnswer() {
        if (!m_share.changed || (m_share.ending && *m_share.ending) ||
            (m_stop && m_stop->requested()))
            return false;
        // A stop sets no flag of ours: look at it again now and then.
        m_share.changed->wait_for(m_lock, std::chrono::milliseconds(50));
        return true;
    }

    // A step that is not a wait: its verdict known, or asked with the lock let go. False, with
    // the row ended and `failure` taking the outcome, when its query failed the run.
    bool askStep(const PlanStep& step, SearchOutcome& failure) {
        const bool link = step.check == CheckKind::Link;
        const int column = link ? 2 : 1;
        CheckResult& check = link ? m_r.linkCheck : m_r.pageCheck;
        if (link) m_setCell(0, m_pageAndAnchor);
        if (step.known) {
            m_share.rowFailures += knownInto(step, m_r, m_setCell);
            return true;
        }
        if (link && m_r.pageCheck.queries.empty()) m_r.linkFirst = true;
        if (m_lock.owns_lock()) m_lock.unlock();
        SearchOutcome result;
        try {
            result = checkInto(m_setCell, column, check, step.check, m_stop, [&] {
                return link ? m_backend.linkCheck(m_r.page, m_r.anchor, m_options.quoted)
                            : m_backend.pageCheck(m_r.page);
            });
        } catch (...) {
            endRow();
            throw;
        }
        if (m_share.mutex) m_lock.lock();
        m_share.requests += static_cast<std::size_t>(result.record.tries);
        m_share.plan.answered(m_row, result);
        if (m_share.changed) m_share.changed->notify_all();
        if (result.kind == SearchOutcome::Kind::RunFailure) {
            endRow();
            failure = std::move(result);
            return false;
        }
        m_share.rowFailures += result.kind == SearchOutcome::Kind::RowFailure;
        return true;
    }

    RowResult& m_r;
    SearchBackend& m_backend;
    const RunOptions& m_options;
    const StopFlag* m_stop;
    RunShare& m_share;
    const CellWriter& m_setCell;
    std::unique_lock<std::mutex> m_lock;
    bool m_turnPassed;
    std::string m_pageAndAnchor;
    QueryPlan::Row m_row;
};

}  // namespace

void intoCell(const CellWriter& write, int column, CheckResult& check, CheckKind kind,
              const StopFlag* stop, SearchOutcome& outcome) {
    outcome.record.check = kind;
    check.queries.push_back(outcome.record);
    check.text = outcome.text;
    switch (outcome.kind) {
        case SearchOutcome::Kind::Verdict:
            check.state = CheckResult::State::Verdict;
            write(column, outcome.text);
            break;
        case SearchOutcome::Kind::RowFailure:
            check.state = CheckResult::State::RowFailure;
            write(column, rowFailureCell(outcome.text));
            break;
        case SearchOutcome::Kind::RunFailure:
            write(column, stop && stop->requested() ? statusStopped() : std::string());
            break;
    }
}

void beginCells(const RowResult& r, const RunOptions& options, const CellWriter& setCell) {
    if (options.pageCheck) {
        setCell(2, statusNotChecked());
        setCell(0, r.page);
    } else {
        setCell(1, statusNotChecked());
    }
}

bool knownInto(const PlanStep& step, RowResult& r, const CellWriter& setCell) {
    const bool link = step.check == CheckKind::Link;
    CheckResult& check = link ? r.linkCheck : r.pageCheck;
    check.state = step.known->state;
    check.text = step.known->text;
    check.source = step.known->source;
    if (step.known->copyDate && !r.copy.copyDate) r.copy.copyDate = step.known->copyDate;
    const bool failed = check.state == CheckResult::State::RowFailure;
    setCell(link ? 2 : 1, failed ? rowFailureCell(check.text) : check.text);
    return failed;
}

void endCells(const RowResult& r, const RunOptions& options, const CellWriter& setCell) {
    if (options.linkCheck) return;
    setCell(0, r.page + "/" + r.anchor);
    setCell(2, statusNotChecked());
}

RowResult rowOf(const RunSeams& s, std::size_t i) {
    RowResult r;
    r.row = static_cast<int>(i) + 1;
    r.line = s.pages.lineNumber(i);
    r.page = pageAddress(s.pages.line(i));
    r.anchor = s.anchors.line(i);
    if (s.links) r.link = s.links->link(i);
    return r;
}

RowEnd askRow(RowResult& r, SearchBackend& backend, const RunOptions& options, const StopFlag* stop,
              RunShare& share, const CellWriter& setCell, SearchOutcome& failure) {
    return RowAsker(r, backend, options, stop, share, setCell).ask(failure);
}

}  // namespace veldorik::runparts
