#include "run/CheckRun.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <tuple>
#include <utility>

#include "base/StopFlag.h"
#include "live/LiveCheck.h"
#include "run/LineLimit.h"
#include "run/RowPause.h"
#include "search/Verdicts.h"

namespace veldorik {
namespace {

// Where a row's cells go as its checks are asked: into the grid at once (one query at a time),
// or into the row alone until it is handed over in list order (queries in flight).
using CellWriter = std::function<void(int column, const std::string& text)>;

// Keeps what came of a check in `check` and writes it into cell `column`: the verdict, or
// "ошибка: ..." for a failure of this row alone. A check cut short by a stop reads
// "остановлено"; one that ends the run leaves that cell empty.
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

// The cells a row begins with, before any of its checks is asked.
void beginCells(const RowResult& r, const RunOptions& options, const CellWriter& setCell) {
    if (options.pageCheck) {
        setCell(2, statusNotChecked());
        setCell(0, r.page);
    } else {
        setCell(1, statusNotChecked());
    }
}

// The cells of a check whose verdict the plan knows without a query; true when it is a failure
// of the row.
bool knownInto(const PlanStep& step, RowResult& r, const CellWriter& setCell) {
    const bool link = step.check == CheckKind::Link;
    CheckResult& check = link ? r.linkCheck : r.pageCheck;
    check.state = step.known->state;
    check.text = step.known->text;
    check.source = step.known->source;
    const bool failed = check.state == CheckResult::State::RowFailure;
    setCell(link ? 2 : 1, failed ? rowFailureCell(check.text) : check.text);
    return failed;
}

// The cells of a row whose checks are all over.
void endCells(const RowResult& r, const RunOptions& options, const CellWriter& setCell) {
    if (options.linkCheck) return;
    setCell(0, r.page + "/" + r.anchor);
    setCell(2, statusNotChecked());
}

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

RowResult rowOf(const RunSeams& s, std::size_t i) {
    RowResult r;
    r.row = static_cast<int>(i) + 1;
    r.line = s.pages.lineNumber(i);
    r.page = pageAddress(s.pages.line(i));
    r.anchor = s.anchors.line(i);
    if (s.links) r.link = s.links->link(i);
    return r;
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

// Asks the row's checks in the order the plan gives, on `backend`, writing its cells through
// `setCell`; `failure` takes the outcome that ended the row when it failed.
RowEnd askRow(RowResult& r, SearchBackend& backend, const RunOptions& options, const StopFlag* stop,
              RunShare& share, const CellWriter& setCell, SearchOutcome& failure) {
    return RowAsker(r, backend, options, stop, share, setCell).ask(failure);
}

// Fetches the finished row's page for the live check, when the run has one, and keeps the
// report in the row; false when a stop cut the fetch short. The caller counts a failed one. A
// row of a table is fetched at its donor as written and looks for its acceptor; a row with
// neither an acceptor nor the run's target is not fetched, reads "не проверялась" and is counted
// in `withoutTarget`.
bool checkLive(const RunSeams& s, const RunOptions& options, RowResult& r,
               std::size_t& withoutTarget) {
    if (!s.live || r.page.empty()) return true;
    const std::string acceptor = r.link ? r.link->acceptor : std::string();
    if (!s.live->hasTarget(acceptor)) {
        r.live.emplace();
        r.live->verdict = statusNotChecked();
        ++withoutTarget;
        return true;
    }
    const std::string& page = r.link && !r.link->donor.empty() ? r.link->donor : r.page;
    LiveOutcome live = s.live->check(page, r.anchor, options.quoted, acceptor);
    if (live.stopped) return false;
    r.live = std::move(live.report);
    return true;
}

// Whether the row's live check failed (a failure of the row).
std::size_t liveFailed(const RowResult& r) { return r.live && r.live->failed() ? 1 : 0; }

// How far the rows asked with queries in flight may get ahead of the first one not finished.
constexpr std::size_t kRowsAhead = 256;

// A row asked on a lane's thread, waiting to be handed over in list order.
struct FinishedRow {
    RowResult row;
    std::array<bool, 3> written{};  // the cells the run wrote (others keep what they hold)
    RowEnd end = RowEnd::Done;
    SearchOutcome failure;
    std::exception_ptr thrown;
};

// The rows asked on several threads, each on a lane of the back end of its own, at most one
// query of a row in flight at a time, taken in list order; the rows are handed to the grid in
// list order on the calling thread. The lanes run on a stop flag of the run's, raised by the
// user's stop and by a failure that ends the run: either ends every query in flight at once.
// Every row that was finished is handed over, those after an unfinished one too. Returns how
// the run ended and the failure that ended it; nothing when the back end has no lanes.
std::optional<std::pair<RunEnd, std::optional<SearchOutcome>>> runInFlight(
    const RunOptions& options, RunSeams& s, RunShare& share, std::uint32_t pauseRange,
    RunOutcome& outcome) {
    StopFlag runStop;
    const std::size_t count = s.pages.lineCount();
    // A deferred query holds its lane while the service works on it, for minutes: every row
    // that may be ahead has a lane, so that their first queries all go before any is answered
    // (the page queries of a second round after them).
    const bool deferred = s.backend.waitsForAnswers();
    const std::size_t laneCount =
        deferred ? std::min(count, kRowsAhead) : std::size_t{options.maxInFlight};
    std::vector<std::unique_ptr<SearchBackend>> lanes;
    for (std::size_t k = 0; k < laneCount; ++k) {
        std::unique_ptr<SearchBackend> lane = s.backend.lane(runStop);
        if (!lane) return std::nullopt;
        lanes.push_back(std::move(lane));
    }
    StopFlag::Registration userStop;
    if (s.stop) {
        userStop = s.stop->addWaker([&runStop] { runStop.request(); });
        if (s.stop->requested()) runStop.request();
    }
    std::mutex mutex;
    std::condition_variable changed;
    bool ending = false;
    std::size_t nextRow = 0;
    std::size_t handedOver = 0;  // rows given to the grid
    std::size_t working = lanes.size();
    std::map<std::size_t, FinishedRow> finished;
    // The failure that ended the run, the first to come: the queries it cut short in other rows
    // failed because of it.
    std::optional<std::size_t> firstFailed;
    std::size_t begun = 0;
    share.mutex = &mutex;
    share.changed = &changed;
    share.ending = &ending;
    share.begun = &begun;
    const auto stopped = [&] { return s.stop && s.stop->requested(); };

    const auto work = [&](SearchBackend& backend) {
        for (;;) {
            std::size_t i = 0;
            FinishedRow f;
            {
                std::unique_lock lock(mutex);
                const auto over = [&] { return ending || nextRow >= count || stopped(); };
                // A row slow to finish holds the rows after it in memory: the others go on
                // only so far ahead of it.
                while (!over() && nextRow >= handedOver + kRowsAhead)
                    changed.wait_for(lock, std::chrono::milliseconds(50));
                if (over()) break;
                i = nextRow++;
                f.row = rowOf(s, i);
            }
            if (deferred) changed.notify_all();  // the row is shown as waiting
            const CellWriter setCell = [&f](int column, const std::string& text) {
                f.row.cells[static_cast<std::size_t>(column)] = text;
                f.written[static_cast<std::size_t>(column)] = true;
            };
            try {
                f.end = askRow(f.row, backend, options, &runStop, share, setCell, f.failure);
            } catch (...) {
                f.end = RowEnd::Failed;
                f.thrown = std::current_exception();
            }
            bool pause = pauseRange > 0 && sentRequest(f.row);
            std::uint32_t ms = 0;
            {
                const std::lock_guard lock(mutex);
                // A query cut short by the user's stop is no failure of the run's.
                if (f.end == RowEnd::Failed && !ending && !stopped()) {
                    firstFailed = i;
                    runStop.request();
                }
                if (f.end != RowEnd::Done) ending = true;
                pause = pause && !ending;
                if (pause) ms = s.pacing.next(pauseRange);
                finished.emplace(i, std::move(f));
            }
            changed.notify_all();
            if (pause && runStop.sleepFor(std::chrono::milliseconds(ms))) break;
        }
        {
            const std::lock_guard lock(mutex);
            --working;
        }
        changed.notify_all();
    };
    std::vector<std::thread> threads;
    threads.reserve(lanes.size());
    for (auto& lane : lanes) threads.emplace_back(work, std::ref(*lane));

    // The grid has a row for each line up to `shown`: the first 15 from the start, one more
    // for each line after them.
    std::size_t shown = 0;
    const auto show = [&](std::size_t i) {
        for (; shown <= i; ++shown)
            if (shown > 13) s.grid.setRowCount(s.grid.rowCount() + 1);
    };
    // With deferred queries, the rows taken and not yet finished say that they wait.
    std::size_t markedWaiting = 0;
    const auto markWaiting = [&](std::size_t upTo) {
        for (; markedWaiting < upTo; ++markedWaiting) {
            const RowResult r = rowOf(s, markedWaiting);
            if (r.page.empty()) continue;
            show(markedWaiting);
            s.grid.setCell(0, r.row, r.page);
            if (options.pageCheck) s.grid.setCell(1, r.row, statusAwaiting());
            if (options.linkCheck && !r.anchor.empty()) s.grid.setCell(2, r.row, statusAwaiting());
        }
    };

    std::optional<SearchOutcome> failure;
    std::exception_ptr thrown;
    for (std::size_t next = 0;; ++next) {
        std::unique_lock lock(mutex);
        const auto toMark = [&] { return deferred && !ending && markedWaiting < nextRow; };
        for (;;) {
            changed.wait(lock, [&] { return finished.count(next) || working == 0 || toMark(); });
            if (!toMark()) break;
            const std::size_t taken = nextRow;
            lock.unlock();
            markWaiting(taken);
            lock.lock();
        }
        const auto it = finished.find(next);
        // Rows are taken in list order and every row taken is finished some way: none after.
        if (it == finished.end()) break;
        FinishedRow f = std::move(it->second);
        finished.erase(it);
        handedOver = next + 1;
        const std::optional<std::size_t> failedAt = firstFailed;
        lock.unlock();
        changed.notify_all();

        s.progress.setPosition(static_cast<int>(next));
        show(next);
        for (int column = 0; column < 3; ++column)
            if (f.written[static_cast<std::size_t>(column)])
                s.grid.setCell(column, f.row.row, f.row.cells[static_cast<std::size_t>(column)]);
        // The pages are fetched here, one at a time, while the lanes go on asking.
        if (f.end == RowEnd::Done && !checkLive(s, options, f.row, outcome.liveWithoutTarget))
            f.end = RowEnd::Abandoned;
        if (f.end == RowEnd::Done && liveFailed(f.row)) {
            // The lanes count their rows' failures too.
            const std::lock_guard counted(mutex);
            ++outcome.rowFailures;
        }
        if (f.end == RowEnd::Done) {
            s.grid.rowDone(f.row);
            ++outcome.rowsDone;
            continue;
        }
        // The run is told at the row whose failure ended it; after a stop, at the first row
        // left unfinished.
        if (failedAt ? next != *failedAt : outcome.line != 0) continue;
        outcome.line = f.row.line;
        outcome.page = f.row.page;
        thrown = f.thrown;
        if (f.end == RowEnd::Failed) failure = std::move(f.failure);
    }
    for (std::thread& t : threads) t.join();
    share.mutex = nullptr;
    share.changed = nullptr;
    share.ending = nullptr;
    share.begun = nullptr;
    if (thrown) std::rethrow_exception(thrown);
    if (failure) return std::pair{RunEnd::Failed, failure};
    if (outcome.line != 0 || stopped())
        return std::pair{RunEnd::Stopped, std::optional<SearchOutcome>()};
    return std::pair{RunEnd::Done, std::optional<SearchOutcome>()};
}

// A row of a deferred run, from its beginning to its hand-over.
struct DeferredRow {
    RowResult row;
    std::array<bool, 3> written{};  // the cells the run wrote (others keep what they hold)
    std::optional<QueryPlan::Row> plan;  // while its checks are under way
    bool finished = false;
};

// The rows of a run whose queries are deferred, all through one queue of the back end's
// (SearchBackend::queue), on the calling thread: rows begin in list order as the queue wants
// more queries (the first query of every row is submitted before any answer is awaited), each
// asking the plan's next step as soon as the answer before it came; a row whose page another row
// is finding out waits for that. Finished rows are held in memory until every row before them is
// handed to the grid (and its page fetched for the live check), in list order. A stop or a
// failure that ends the run ends every query at once; every row finished by then is handed over.
// Nothing when the back end has no queue.
std::optional<std::pair<RunEnd, std::optional<SearchOutcome>>> runDeferred(
    const RunOptions& options, RunSeams& s, QueryPlan& plan, RunOutcome& outcome) {
    StopFlag runStop;
    std::unique_ptr<QueryQueue> queue = s.backend.queue(runStop);
    if (!queue) return std::nullopt;
    StopFlag::Registration userStop;
    if (s.stop) {
        userStop = s.stop->addWaker([&runStop] { runStop.request(); });
        if (s.stop->requested()) runStop.request();
    }
    const std::size_t count = s.pages.lineCount();
    std::map<std::size_t, DeferredRow> rows;  // begun and not handed over, by index
    std::set<std::size_t> waiting;            // rows waiting for another row's answer
    std::size_t nextRow = 0, handedOver = 0;
    std::optional<SearchOutcome> failure;
    std::optional<std::size_t> failedAt;

    // The grid has a row for each line up to `shown`: the first 15 from the start, one more
    // for each line after them.
    std::size_t shown = 0;
    const auto show = [&](std::size_t i) {
        for (; shown <= i; ++shown)
            if (shown > 13) s.grid.setRowCount(s.grid.rowCount() + 1);
    };
    const auto writerOf = [](DeferredRow& d) {
        return CellWriter([&d](int column, const std::string& text) {
            d.row.cells[static_cast<std::size_t>(column)] = text;
            d.written[static_cast<std::size_t>(column)] = true;
        });
    };
    const auto finish = [&](DeferredRow& d) {
        plan.endRow(*d.plan);
        d.plan.reset();
        endCells(d.row, options, writerOf(d));
        d.finished = true;
    };
    // The row's steps up to its next query (handed to the queue), a wait, or its end.
    const auto drive = [&](std::size_t i) {
        DeferredRow& d = rows.at(i);
        const CellWriter setCell = writerOf(d);
        for (;;) {
            const std::optional<PlanStep> step = plan.next(*d.plan);
            if (!step) return finish(d);
            if (step->wait) {
                waiting.insert(i);
                return;
            }
            const bool link = step->check == CheckKind::Link;
            if (link) setCell(0, d.row.page + "/" + d.row.anchor);
            if (step->known) {
                outcome.rowFailures += knownInto(*step, d.row, setCell);
                continue;
            }
            if (link && d.row.pageCheck.queries.empty()) d.row.linkFirst = true;
            queue->add(i, step->check, d.row.page, d.row.anchor, options.quoted);
            return;
        }
    };
    // Rows that waited for another row's answer look again, in list order.
    const auto driveWaiting = [&] {
        while (!waiting.empty()) {
            const std::set<std::size_t> again = std::exchange(waiting, {});
            for (const std::size_t i : again) drive(i);
            if (waiting == again) break;
        }
    };
    const auto begin = [&](std::size_t i) {
        DeferredRow& d = rows[i];
        d.row = rowOf(s, i);
        if (d.row.page.empty()) {
            // Nothing to ask about: no request, and no cell of an earlier run left standing.
            for (int column = 0; column < 3; ++column) writerOf(d)(column, std::string());
            d.finished = true;
            return;
        }
        show(i);
        // The row is shown as waiting for its answers.
        s.grid.setCell(0, d.row.row, d.row.page);
        if (options.pageCheck) s.grid.setCell(1, d.row.row, statusAwaiting());
        if (options.linkCheck && !d.row.anchor.empty())
            s.grid.setCell(2, d.row.row, statusAwaiting());
        beginCells(d.row, options, writerOf(d));
        d.plan = plan.beginRow(d.row.line, d.row.page, d.row.anchor);
        drive(i);
    };
    const auto handOver = [&](DeferredRow& d) {
        s.progress.setPosition(d.row.row - 1);
        show(static_cast<std::size_t>(d.row.row - 1));
        for (int column = 0; column < 3; ++column)
            if (d.written[static_cast<std::size_t>(column)])
                s.grid.setCell(column, d.row.row, d.row.cells[static_cast<std::size_t>(column)]);
    };
    bool stopped = false;
    while (!failure) {
        while (nextRow < count && queue->wantsMore() && !runStop.requested()) begin(nextRow++);
        // The rows finished in list order go to the grid, their pages fetched one at a time.
        for (auto it = rows.begin(); it != rows.end() && it->first == handedOver &&
                                     it->second.finished;) {
            DeferredRow& d = it->second;
            handOver(d);
            if (!checkLive(s, options, d.row, outcome.liveWithoutTarget)) {
                stopped = true;
                break;
            }
            outcome.rowFailures += liveFailed(d.row);
            s.grid.rowDone(d.row);
            ++outcome.rowsDone;
            it = rows.erase(it);
            ++handedOver;
        }
        if (stopped || runStop.requested()) break;
        if (handedOver == count) break;
        for (QueryQueue::Done& done : queue->take(nextRow < count)) {
            DeferredRow& d = rows.at(done.ticket);
            const CheckKind check = d.plan->asking.value_or(CheckKind::Page);
            const bool link = check == CheckKind::Link;
            intoCell(writerOf(d), link ? 2 : 1, link ? d.row.linkCheck : d.row.pageCheck, check,
                     &runStop, done.outcome);
            plan.answered(*d.plan, done.outcome);
            if (done.outcome.kind == SearchOutcome::Kind::RunFailure) {
                if (!failure) {
                    failure = std::move(done.outcome);
                    failedAt = done.ticket;
                }
                continue;
            }
            outcome.rowFailures += done.outcome.kind == SearchOutcome::Kind::RowFailure;
            drive(done.ticket);
        }
        if (!failure) driveWaiting();
    }
    // Every query still in flight ends now.
    runStop.request();
    outcome.requests = queue->requests();  // polls too: every request the run sent
    outcome.deferred = DeferredCounts{queue->submitted(), queue->collected(), queue->givenUp()};
    queue.reset();
    // Every row finished is handed over, those after an unfinished one too; the run is told at
    // the row whose failure ended it, or after a stop at the first row left unfinished.
    const auto unfinished = [&](std::size_t i, const DeferredRow& d) {
        if (outcome.line == 0 && (!failedAt || *failedAt == i)) {
            outcome.line = d.row.line;
            outcome.page = d.row.page;
        }
    };
    for (auto& [i, d] : rows) {
        if (!d.finished) {
            // The query it waited for was cut short: its cell says so after a stop, and holds
            // no verdict of an earlier run otherwise.
            if (d.plan) {
                if (d.plan->asking)
                    writerOf(d)(*d.plan->asking == CheckKind::Link ? 2 : 1,
                                s.stop && s.stop->requested() ? statusStopped() : std::string());
                plan.endRow(*d.plan);
            }
            handOver(d);
            unfinished(i, d);
            continue;
        }
        handOver(d);
        if (stopped || !checkLive(s, options, d.row, outcome.liveWithoutTarget)) {
            stopped = true;
            unfinished(i, d);
            continue;
        }
        outcome.rowFailures += liveFailed(d.row);
        s.grid.rowDone(d.row);
        ++outcome.rowsDone;
    }
    if (failure && !(s.stop && s.stop->requested()))
        return std::pair{RunEnd::Failed, failure};
    if (failure || stopped || outcome.line != 0 || (s.stop && s.stop->requested()))
        return std::pair{RunEnd::Stopped, std::optional<SearchOutcome>()};
    return std::pair{RunEnd::Done, std::optional<SearchOutcome>()};
}

}  // namespace

std::string pageAddress(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::string();
    return std::string(line.substr(first, line.find_last_not_of(" \t") - first + 1));
}

RunOutcome runCheck(const RunOptions& options, RunSeams& s) {
    const auto stopped = [&] { return s.stop && s.stop->requested(); };
    if (s.authorPage) s.authorPage->reload();

    const std::size_t count = s.pages.lineCount();
    if (count == 0) {
        RunOutcome empty;
        empty.end = RunEnd::Failed;
        empty.message = std::string(kEmptyListMessage);
        empty.failure = Message::said(std::string(kEmptyListMessage));
        return empty;
    }
    if (std::optional<Message> refusal = tooManyLines(count)) {
        RunOutcome tooMany;
        tooMany.end = RunEnd::Failed;
        tooMany.failure = *refusal;
        tooMany.message = messageText(*refusal, Language::English);
        return tooMany;
    }
    s.progress.setRange(0, static_cast<int>(count) - 1);
    s.progress.setPosition(0);

    RunOutcome outcome;
    outcome.proxy = applyProxy({options.useProxy, options.proxyAddress, options.probeUrl},
                               s.backend, s.http, s.stop);
    if (s.live) s.live->setProxy(s.http.proxyHost(), s.http.proxyPort());
    const std::uint32_t pauseRange = options.pauseRange.value_or(s.backend.defaultPauseRange());
    QueryPlan plan({options.pageCheck, options.linkCheck, s.backend.paysPerQuery()});
    // Ends the run, keeping what it counted. A stop asked for at any moment before this wins:
    // a request that failed because it was stopped is a stop, not a failure.
    const auto end = [&](RunEnd how, const SearchOutcome* failed = nullptr) {
        if (how == RunEnd::Failed && stopped()) how = RunEnd::Stopped;
        if (s.backend.paysPerQuery()) outcome.paidQueries = plan.counts();
        outcome.end = how;
        if (how == RunEnd::Failed && failed) {
            outcome.failure = failed->failure;
            outcome.message = messageText(outcome.failure, Language::English);
        }
        return outcome;
    };

    if (s.backend.waitsForAnswers()) {
        if (const auto ended = runDeferred(options, s, plan, outcome)) {
            if (ended->first == RunEnd::Done) s.progress.setPosition(0);
            RunOutcome told = end(ended->first, ended->second ? &*ended->second : nullptr);
            told.deferred = outcome.deferred;
            // What this run paid for: its submissions, each query submitted again counted again.
            if (told.paidQueries && told.deferred) told.paidQueries->sent = told.deferred->submitted;
            return told;
        }
    }

    RunShare share{plan, outcome.requests, outcome.rowFailures};
    // The live check fetches pages one at a time, as a person would: a run with it keeps to one
    // row at a time too, unless its queries are deferred (then the pages are fetched as the rows
    // are handed over).
    if ((options.maxInFlight > 1 && !s.live) || s.backend.waitsForAnswers()) {
        if (const auto ended = runInFlight(options, s, share, pauseRange, outcome)) {
            if (ended->first == RunEnd::Done) s.progress.setPosition(0);
            return end(ended->first, ended->second ? &*ended->second : nullptr);
        }
    }

    const std::size_t lines = s.pages.lineCount();
    for (std::size_t i = 0; i < lines; ++i) {
        if (stopped()) return end(RunEnd::Stopped);
        s.progress.setPosition(static_cast<int>(i));
        if (i > 13) s.grid.setRowCount(s.grid.rowCount() + 1);
        RowResult r = rowOf(s, i);
        outcome.line = r.line;
        outcome.page = r.page;
        const CellWriter setCell = [&](int column, const std::string& text) {
            r.cells[static_cast<std::size_t>(column)] = text;
            s.grid.setCell(column, r.row, text);
        };
        SearchOutcome failure;
        if (askRow(r, s.backend, options, s.stop, share, setCell, failure) != RowEnd::Done)
            return end(RunEnd::Failed, &failure);
        if (!checkLive(s, options, r, outcome.liveWithoutTarget)) return end(RunEnd::Stopped);
        outcome.rowFailures += liveFailed(r);
        s.grid.rowDone(r);
        ++outcome.rowsDone;
        outcome.line = 0;
        outcome.page.clear();

        if (pauseRange > 0 && sentRequest(r) && !s.sleeper.sleep(s.pacing.next(pauseRange)))
            return end(RunEnd::Stopped);
    }
    s.progress.setPosition(0);
    return end(RunEnd::Done);
}

std::size_t mostQueries(const RunOptions& options, bool paid, const LineSource& pages,
                        const LineSource& anchors) {
    QueryBound bound({options.pageCheck, options.linkCheck, paid});
    for (std::size_t i = 0; i < pages.lineCount(); ++i)
        bound.addRow(pageAddress(pages.line(i)), anchors.line(i));
    return bound.most();
}

}  // namespace veldorik
