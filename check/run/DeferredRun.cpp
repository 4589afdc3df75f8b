#include <array>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "base/StopFlag.h"
#include "run/RowAsking.h"
#include "run/RowLoop.h"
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

CellWriter writerOf(DeferredRow& d) {
    return CellWriter([&d](int column, const std::string& text) {
        d.row.cells[static_cast<std::size_t>(column)] = text;
        d.written[static_cast<std::size_t>(column)] = true;
    });
}

// The rows of a run whose queries are deferred, all through one queue of the back end's
// (SearchBackend::queue), on the calling thread: rows begin in list order as the queue wants
// more queries (the first query of every row is submitted before any answer is awaited), each
// asking the plan's next step as soon as the answer before it came; a row whose page another row
// is finding out waits for that. Finished rows are held in memory until every row before them is
// handed to the grid (and its page fetched for the live check), in list order. A stop or a
// failure that ends the run ends every query at once; every row finished by then is handed over.
class DeferredRun {
public:
    DeferredRun(const RunOptions& options, RunSeams& s, QueryPlan& plan, RunOutcome& outcome,
                std::unique_ptr<QueryQueue> queue, StopFlag& runStop)
        : m_options(options),
          m_s(s),
          m_plan(plan),
          m_outcome(outcome),
          m_queue(std::move(queue)),
          m_runStop(runStop),
          m_count(s.pages.lineCount()),
          m_handOver(options, s, outcome) {}

    std::pair<RunEnd, std::optional<SearchOutcome>> run() {
        while (!m_failure) {
            while (m_nextRow < m_count && m_queue->wantsMore() && !m_runStop.requested())
                begin(m_nextRow++);
            handOverReady();
            if (m_stopped || m_runStop.requested()) break;
            if (m_handedOver == m_count) break;
            takeAnswers();
            if (!m_failure) driveWaiting();
        }
        // Every query still in flight ends now.
        m_runStop.request();
        m_outcome.requests = m_queue->requests();  // polls too: every request the run sent
        m_outcome.deferred =
            DeferredCounts{m_queue->submitted(), m_queue->collected(), m_queue->givenUp()};
        m_queue.reset();
        handOverLeft();
        const bool userStop = m_s.stop && m_s.stop->requested();
        if (m_failure && !userStop) return std::pair{RunEnd::Failed, m_failure};
        if (m_failure || m_stopped || m_handOver.blamed() || userStop)
            return std::pair{RunEnd::Stopped, std::optional<SearchOutcome>()};
        return std::pair{RunEnd::Done, std::optional<SearchOutcome>()};
    }

private:
    void finish(DeferredRow& d) {
        m_plan.endRow(*d.plan);
        d.plan.reset();
        endCells(d.row, m_options, writerOf(d));
        d.finished = true;
    }

    // The row's steps up to its next query (handed to the queue), a wait, or its end.
    void drive(std::size_t i) {
        DeferredRow& d = m_rows.at(i);
        const CellWriter setCell = writerOf(d);
        for (;;) {
            const std::optional<PlanStep> step = m_plan.next(*d.plan);
            if (!step) return finish(d);
            if (step->wait) {
                m_waiting.insert(i);
                return;
            }
            const bool link = step->check == CheckKind::Link;
            if (link) setCell(0, d.row.page + "/" + d.row.anchor);
            if (step->known) {
                m_outcome.rowFailures += knownInto(*step, d.row, setCell);
                continue;
            }
            if (link && d.row.pageCheck.queries.empty()) d.row.linkFirst = true;
            m_queue->add(i, step->check, d.row.page, d.row.anchor, m_options.quoted);
            return;
        }
    }

    // Rows that waited for another row's answer look again, in list order.
    void driveWaiting() {
        while (!m_waiting.empty()) {
            const std::set<std::size_t> again = std::exchange(m_waiting, {});
            for (const std::size_t i : again) drive(i);
            if (m_waiting == again) break;
        }
    }

    void begin(std::size_t i) {
        DeferredRow& d = m_rows[i];
        d.row = rowOf(m_s, i);
        if (d.row.page.empty()) {
            // Nothing to ask about: no request, and no cell of an earlier run left standing.
            for (int column = 0; column < 3; ++column) writerOf(d)(column, std::string());
            d.finished = true;
            return;
        }
        m_handOver.awaiting(d.row);
        beginCells(d.row, m_options, writerOf(d));
        d.plan = m_plan.beginRow(d.row.line, d.row.page, d.row.anchor);
        drive(i);
    }

    // The rows finished in list order go to the grid, their pages fetched one at a time.
    void handOverReady() {
        for (auto it = m_rows.begin();
             it != m_rows.end() && it->first == m_handedOver && it->second.finished;) {
            DeferredRow& d = it->second;
            m_handOver.cells(d.row, d.written);
            if (!m_handOver.finish(d.row)) {
                m_stopped = true;
                return;
            }
            it = m_rows.erase(it);
            ++m_handedOver;
        }
    }

    void takeAnswers() {
        for (QueryQueue::Done& done : m_queue->take(m_nextRow < m_count)) {
            DeferredRow& d = m_rows.at(done.ticket);
            const CheckKind check = d.plan->asking.value_or(CheckKind::Page);
            const bool link = check == CheckKind::Link;
            intoCell(writerOf(d), link ? 2 : 1, link ? d.row.linkCheck : d.row.pageCheck, check,
                     &m_runStop, done.outcome);
            m_plan.answered(*d.plan, done.outcome);
            if (done.outcome.kind == SearchOutcome::Kind::RunFailure) {
                if (!m_failure) {
                    m_failure = std::move(done.outcome);
                    m_failedAt = done.ticket;
                }
                continue;
            }
            m_outcome.rowFailures += done.outcome.kind == SearchOutcome::Kind::RowFailure;
            drive(done.ticket);
        }
    }

    // The run is told at the row whose failure ended it, or after a stop at the first row left
    // unfinished.
    void unfinished(std::size_t i, const DeferredRow& d) {
        if (!m_handOver.blamed() && (!m_failedAt || *m_failedAt == i)) m_handOver.blame(d.row);
    }

    // Every row finished is handed over, those after an unfinished one too.
    void handOverLeft() {
        for (auto& [i, d] : m_rows) {
            if (!d.finished) {
                // The query it waited for was cut short: its cell says so after a stop, and
                // holds no verdict of an earlier run otherwise.
                if (d.plan) {
                    if (d.plan->asking)
                        writerOf(d)(
                            *d.plan->asking == CheckKind::Link ? 2 : 1,
                            m_s.stop && m_s.stop->requested() ? statusStopped() : std::string());
                    m_plan.endRow(*d.plan);
                }
                m_handOver.cells(d.row, d.written);
                unfinished(i, d);
                continue;
            }
            m_handOver.cells(d.row, d.written);
            if (m_stopped || !m_handOver.finish(d.row)) {
                m_stopped = true;
                unfinished(i, d);
            }
        }
    }

    const RunOptions& m_options;
    RunSeams& m_s;
    QueryPlan& m_plan;
    RunOutcome& m_outcome;
    std::unique_ptr<QueryQueue> m_queue;
    StopFlag& m_runStop;
    const std::size_t m_count;
    RowHandOver m_handOver;
    std::map<std::size_t, DeferredRow> m_rows;  // begun and not handed over, by index
    std::set<std::size_t> m_waiting;            // rows waiting for another row's answer
    std::size_t m_nextRow = 0, m_handedOver = 0;
    std::optional<SearchOutcome> m_failure;
    std::optional<std::size_t> m_failedAt;
    bool m_stopped = false;
};

}  // namespace

RunEnded runDeferred(const RunOptions& options, RunSeams& s, QueryPlan& plan, RunOutcome& outcome) {
    StopFlag runStop;
    std::unique_ptr<QueryQueue> queue = s.backend.queue(runStop);
    if (!queue) return std::nullopt;
    StopFlag::Registration userStop;
    if (s.stop) {
        userStop = s.stop->addWaker([&runStop] { runStop.request(); });
        if (s.stop->requested()) runStop.request();
    }
    return DeferredRun(options, s, plan, outcome, std::move(queue), runStop).run();
}

}  // namespace veldorik::runparts
