#include <array>
#include <exception>
#include <map>
#include <thread>
#include <vector>

#include "base/StopFlag.h"
#include "run/RowAsking.h"
#include "run/RowPause.h"
#include "search/Verdicts.h"

namespace veldorik::runparts {
namespace {

// How far the rows asked with queries in flight may get ahead of the first one not finished.
constexpr std::size_t kRowsAhead = 256;

// A row asked on a lane's thread, waiting to be handed over in list order.
struct LaneRow {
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

}  // namespace

RunEnded runInFlight(const RunOptions& options, RunSeams& s, RunShare& share,
                     std::uint32_t pauseRange, RunOutcome& outcome) {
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
    std::map<std::size_t, LaneRow> finished;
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
            LaneRow f;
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
        LaneRow f = std::move(it->second);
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

}  // namespace veldorik::runparts
