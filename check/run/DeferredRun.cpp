#include <array>
#include <map>
#include <set>
#include <utility>

#include "base/StopFlag.h"
#include "run/RowAsking.h"
#include "search/Verdicts.h"

namespace veldorik::runparts {
namespace {

// A row of a deferred run, from its beginning to its hand-over.
struct DeferredRow {
    RowResult row;
    std::array<bool, 3> written{};       // the cells the run wrote (others keep what they hold)
    std::optional<QueryPlan::Row> plan;  // while its checks are under way
    bool finished = false;
};

}  // namespace

// The rows of a run whose queries are deferred, all through one queue of the back end's
// (SearchBackend::queue), on the calling thread: rows begin in list order as the queue wants
// more queries (the first query of every row is submitted before any answer is awaited), each
// asking the plan's next step as soon as the answer before it came; a row whose page another row
// is finding out waits for that. Finished rows are held in memory until every row before them is
// handed to the grid (and its page fetched for the live check), in list order. A stop or a
// failure that ends the run ends every query at once; every row finished by then is handed over.
// Nothing when the back end has no queue.
RunEnded runDeferred(const RunOptions& options, RunSeams& s, QueryPlan& plan, RunOutcome& outcome) {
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
        for (auto it = rows.begin();
             it != rows.end() && it->first == handedOver && it->second.finished;) {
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
    if (failure && !(s.stop && s.stop->requested())) return std::pair{RunEnd::Failed, failure};
    if (failure || stopped || outcome.line != 0 || (s.stop && s.stop->requested()))
        return std::pair{RunEnd::Stopped, std::optional<SearchOutcome>()};
    return std::pair{RunEnd::Done, std::optional<SearchOutcome>()};
}

}  // namespace veldorik::runparts
