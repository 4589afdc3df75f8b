#include <array>
#include <exception>
#include <map>
#include <memory>
#include <thread>
#include <vector>

#include "base/StopFlag.h"
#include "run/RowAsking.h"
#include "run/RowLoop.h"
#include "run/RowPause.h"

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
// Every row that was finished is handed over, those after an unfinished one too.
class LaneRun {
public:
    LaneRun(const RunOptions& options, RunSeams& s, RunShare& share, std::uint32_t pauseRange,
            RunOutcome& outcome, StopFlag& runStop)
        : m_options(options),
          m_s(s),
          m_share(share),
          m_pauseRange(pauseRange),
          m_runStop(runStop),
          m_count(s.pages.lineCount()),
          m_handOver(options, s, outcome, &m_mutex) {
        share.mutex = &m_mutex;
        share.changed = &m_changed;
        share.ending = &m_ending;
        share.begun = &m_begun;
    }

    ~LaneRun() {
        m_share.mutex = nullptr;
        m_share.changed = nullptr;
        m_share.ending = nullptr;
        m_share.begun = nullptr;
    }

    std::pair<RunEnd, std::optional<SearchOutcome>> run(
        std::vector<std::unique_ptr<SearchBackend>>& lanes) {
        m_working = lanes.size();
        std::vector<std::thread> threads;
        threads.reserve(lanes.size());
        for (auto& lane : lanes) threads.emplace_back([this, &lane] { work(*lane); });
        for (std::size_t next = 0; handOver(next); ++next) {
        }
        for (std::thread& t : threads) t.join();
        if (m_thrown) std::rethrow_exception(m_thrown);
        if (m_failure) return std::pair{RunEnd::Failed, m_failure};
        if (m_handOver.blamed() || stopped())
            return std::pair{RunEnd::Stopped, std::optional<SearchOutcome>()};
        return std::pair{RunEnd::Done, std::optional<SearchOutcome>()};
    }

private:
    bool stopped() const { return m_s.stop && m_s.stop->requested(); }

    // The next row in list order, once the rows ahead leave room; false when no more is taken.
    bool take(std::size_t& i, LaneRow& f) {
        std::unique_lock lock(m_mutex);
        const auto over = [&] { return m_ending || m_nextRow >= m_count || stopped(); };
        // A row slow to finish holds the rows after it in memory: the others go on only so far
        // ahead of it.
        while (!over() && m_nextRow >= m_handedOver + kRowsAhead)
            m_changed.wait_for(lock, std::chrono::milliseconds(50));
        if (over()) return false;
        i = m_nextRow++;
        f.row = rowOf(m_s, i);
        return true;
    }

    // A lane's thread: rows taken in list order and asked, until none is left or the run ends.
    void work(SearchBackend& backend) {
        std::size_t i = 0;
        for (LaneRow f; take(i, f); f = LaneRow()) {
            const CellWriter setCell = [&f](int column, const std::string& text) {
                f.row.cells[static_cast<std::size_t>(column)] = text;
                f.written[static_cast<std::size_t>(column)] = true;
            };
            try {
                f.end = askRow(f.row, backend, m_options, &m_runStop, m_share, setCell, f.failure);
            } catch (...) {
                f.end = RowEnd::Failed;
                f.thrown = std::current_exception();
            }
            bool pause = m_pauseRange > 0 && sentRequest(f.row);
            std::uint32_t ms = 0;
            {
                const std::lock_guard lock(m_mutex);
                // A query cut short by the user's stop is no failure of the run's.
                if (f.end == RowEnd::Failed && !m_ending && !stopped()) {
                    m_firstFailed = i;
                    m_runStop.request();
                }
                if (f.end != RowEnd::Done) m_ending = true;
                pause = pause && !m_ending;
                if (pause) ms = m_s.pacing.next(m_pauseRange);
                m_finished.emplace(i, std::move(f));
            }
            m_changed.notify_all();
            if (pause && m_runStop.sleepFor(std::chrono::milliseconds(ms))) break;
        }
        {
            const std::lock_guard lock(m_mutex);
            --m_working;
        }
        m_changed.notify_all();
    }

    // Waits for row `next` to be finished; false when no row is left to hand over.
    bool waitFor(std::size_t next, LaneRow& f, std::optional<std::size_t>& failedAt) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [&] { return m_finished.count(next) || m_working == 0; });
        const auto it = m_finished.find(next);
        // Rows are taken in list order and every row taken is finished some way: none after.
        if (it == m_finished.end()) return false;
        f = std::move(it->second);
        m_finished.erase(it);
        m_handedOver = next + 1;
        failedAt = m_firstFailed;
        lock.unlock();
        m_changed.notify_all();
        return true;
    }

    // Row `next` handed to the grid, its page fetched here, one at a time, while the lanes go
    // on asking; false when no row is left.
    bool handOver(std::size_t next) {
        LaneRow f;
        std::optional<std::size_t> failedAt;
        if (!waitFor(next, f, failedAt)) return false;
        m_handOver.cells(f.row, f.written);
        if (f.end == RowEnd::Done && !m_handOver.finish(f.row)) f.end = RowEnd::Abandoned;
        if (f.end == RowEnd::Done) return true;
        // The run is told at the row whose failure ended it; after a stop, at the first row
        // left unfinished.
        if (failedAt ? next != *failedAt : m_handOver.blamed()) return true;
        m_handOver.blame(f.row);
        m_thrown = f.thrown;
        if (f.end == RowEnd::Failed) m_failure = std::move(f.failure);
        return true;
    }

    const RunOptions& m_options;
    RunSeams& m_s;
    RunShare& m_share;
    const std::uint32_t m_pauseRange;
    StopFlag& m_runStop;
    const std::size_t m_count;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    RowHandOver m_handOver;
    bool m_ending = false;
    std::size_t m_nextRow = 0;
    std::size_t m_handedOver = 0;  // rows given to the grid
    std::size_t m_working = 0;
    std::map<std::size_t, LaneRow> m_finished;
    // The failure that ended the run, the first to come: the queries it cut short in other rows
    // failed because of it.
    std::optional<std::size_t> m_firstFailed;
    std::size_t m_begun = 0;
    std::optional<SearchOutcome> m_failure;
    std::exception_ptr m_thrown;
};

}  // namespace

RunEnded runInFlight(const RunOptions& options, RunSeams& s, RunShare& share,
                     std::uint32_t pauseRange, RunOutcome& outcome) {
    StopFlag runStop;
    const std::size_t laneCount = options.maxInFlight;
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
    return LaneRun(options, s, share, pauseRange, outcome, runStop).run(lanes);
}

}  // namespace veldorik::runparts
