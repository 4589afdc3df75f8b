// Queries in flight: rows asked together on several lanes of a back end reach the grid in list
// order, at most the given number at once; a row whose page has a query in flight waits for its
// answer; a stop ends every query and keeps every finished row; the service's limits are shared.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "api/RequestPacer.h"
#include "base/StopFlag.h"
#include "IndexBackend.h"
#include "RunBench.h"
#include "TestSupport.h"
#include "search/Verdicts.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// The service behind a gated back end: a query about a page is answered (from `index`) once the
// test lets that page go, or fails as stopped when the run's stop comes first.
struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    IndexBackend index;
    std::set<std::string> open;  // pages whose queries are answered
    std::vector<std::string> sent;  // the queries that came, in order ("link P", "page P")
    int inFlight = 0, most = 0;
    void letGo(const std::string& page) {
        {
            const std::lock_guard lock(mutex);
            open.insert(page);
        }
        changed.notify_all();
    }
    int flying() {
        const std::lock_guard lock(mutex);
        return inFlight;
    }
    std::vector<std::string> asked() {
        const std::lock_guard lock(mutex);
        return index.asked;
    }
    std::size_t sentCount() {
        const std::lock_guard lock(mutex);
        return sent.size();
    }
    // A page named "bad..." fails the run at once.
    template <typename Ask>
    SearchOutcome query(CheckKind check, const std::string& page, const StopFlag& stop,
                        Ask&& ask) {
        std::unique_lock lock(mutex);
        sent.push_back(std::string(checkName(check)) + " " + page);
        if (page.rfind("bad", 0) == 0) return SearchOutcome::runFailure(Message::said("refused"));
        most = std::max(most, ++inFlight);
        while (!open.count(page) && !stop.requested())
            changed.wait_for(lock, std::chrono::milliseconds(10));
        --inFlight;
        if (!open.count(page)) return SearchOutcome::runFailure(Message{Message::Id::Stopped});
        return ask();
    }
};

// Its lanes wait on the stop flag they are given, as the API back end's do.
class GatedBackend final : public SearchBackend {
public:
    GatedBackend(Gate& gate, const StopFlag& stop) : m_gate(gate), m_stop(stop) {}
    SearchOutcome pageCheck(std::string_view page) override {
        const std::string p(page);
        return m_gate.query(CheckKind::Page, p, m_stop, [&] { return m_gate.index.pageCheck(p); });
    }
    SearchOutcome linkCheck(std::string_view page, std::string_view anchor, bool quoted) override {
        const std::string p(page);
        return m_gate.query(CheckKind::Link, p, m_stop,
                            [&] { return m_gate.index.linkCheck(p, anchor, quoted); });
    }
    void setProxy(const std::string&, int) override {}
    bool paysPerQuery() const override { return true; }
    std::unique_ptr<SearchBackend> lane(StopFlag& stop) override {
        return std::make_unique<GatedBackend>(m_gate, stop);
    }

private:
    Gate& m_gate;
    const StopFlag& m_stop;
};

struct InFlightBench {
    Gate gate;
    RunBench bench;
    GatedBackend backend{gate, bench.stopFlag};
    RunOutcome outcome;
    std::atomic<bool> ended{false};
    std::thread runner;

    explicit InFlightBench(unsigned maxInFlight) {
        bench.backend = &backend;
        bench.options.pauseRange = 0;
        bench.options.maxInFlight = maxInFlight;
    }
    ~InFlightBench() {
        if (runner.joinable()) {
            bench.stopFlag.request();
            runner.join();
        }
    }
    void start(std::vector<std::string> pages, std::vector<std::string> anchors) {
        runner = std::thread([this, pages = std::move(pages), anchors = std::move(anchors)] {
            outcome = bench.run(pages, anchors);
            ended = true;
        });
    }
    RunOutcome finish() {
        EXPECT_TRUE(waitUntil([&] { return ended.load(); }, std::chrono::seconds(60),
                              "the run to end"));
        bench.stopFlag.request();  // in vain when it has ended: the run is over
        runner.join();
        return outcome;
    }
    std::vector<std::size_t> linesDone() const {
        std::vector<std::size_t> lines;
        for (const RowResult& r : bench.memoryGrid.done) lines.push_back(r.line);
        return lines;
    }
};

}  // namespace

TEST(InFlight, RowsAnsweredOutOfOrderReachTheGridInListOrder) {
    InFlightBench b(4);
    for (const char* p : {"a.ru", "b.ru", "c.ru", "d.ru"}) b.gate.index.page(p, {"x"});
    b.start({"a.ru", "b.ru", "c.ru", "d.ru"}, {"x", "x", "x", "x"});
    ASSERT_TRUE(waitUntil([&] { return b.gate.flying() == 4; }, std::chrono::seconds(60),
                          "four queries in flight at once"));
    for (const char* p : {"d.ru", "c.ru", "b.ru", "a.ru"}) b.gate.letGo(p);
    const RunOutcome o = b.finish();
    EXPECT_EQ(o.end, RunEnd::Done);
    EXPECT_EQ(o.rowsDone, 4u);
    EXPECT_EQ(b.linesDone(), (std::vector<std::size_t>{1, 2, 3, 4}));
    for (int row = 1; row <= 4; ++row) {
        EXPECT_EQ(b.bench.memoryGrid.cell(1, row), statusInIndex());
        EXPECT_EQ(b.bench.memoryGrid.cell(2, row), statusInIndex());
    }
    ASSERT_TRUE(o.paidQueries);
    EXPECT_EQ(o.paidQueries->sent, 4u);
}

TEST(InFlight, NoMoreQueriesAtOnceThanAsked) {
    InFlightBench b(2);
    std::vector<std::string> pages;
    for (int i = 0; i < 6; ++i) {
        pages.push_back("p" + std::to_string(i) + ".ru");
        b.gate.index.page(pages.back());
        b.gate.letGo(pages.back());
    }
    b.start(pages, {});
    EXPECT_EQ(b.finish().end, RunEnd::Done);
    EXPECT_EQ(b.gate.asked().size(), 6u);
    EXPECT_LE(b.gate.most, 2);
    EXPECT_EQ(b.linesDone(), (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));
}

// Rows finished after one that is not wait in memory to be handed over: the others go on only
// so far ahead of it (256 rows).
TEST(InFlight, ARowSlowToFinishHoldsTheOthersOnlySoFarAhead) {
    InFlightBench b(4);
    std::vector<std::string> pages;
    for (int i = 0; i < 300; ++i) {
        pages.push_back("p" + std::to_string(i) + ".ru");
        b.gate.index.page(pages.back());
        if (i > 0) b.gate.letGo(pages.back());
    }
    b.start(pages, {});
    ASSERT_TRUE(waitUntil([&] { return b.gate.sentCount() == 256; }, std::chrono::seconds(60),
                          "256 rows asked"));
    // Long enough for the lanes to have asked more, had they gone on.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(b.gate.sentCount(), 256u);
    b.gate.letGo("p0.ru");
    EXPECT_EQ(b.finish().end, RunEnd::Done);
    const std::vector<std::size_t> lines = b.linesDone();
    EXPECT_EQ(lines.size(), 300u);
    EXPECT_TRUE(std::is_sorted(lines.begin(), lines.end()));
}

// The second row's page is the first row's, whose link query is in flight: it waits for the
// answer (the page is not in the index) and asks nothing at all.
TEST(InFlight, ARowWaitsForTheAnswerAboutItsPageInFlight) {
    InFlightBench b(2);
    b.start({"d.ru", "d.ru"}, {"x", "y"});
    ASSERT_TRUE(waitUntil([&] { return b.gate.flying() == 1; }, std::chrono::seconds(60),
                          "the first row's link query"));
    // Long enough for the second lane to have sent its own query, had it not waited.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(b.gate.flying(), 1);
    b.gate.letGo("d.ru");
    EXPECT_EQ(b.finish().end, RunEnd::Done);
    EXPECT_EQ(b.gate.asked(), (std::vector<std::string>{"link d.ru|x", "page d.ru"}));
    EXPECT_EQ(b.bench.memoryGrid.cell(2, 2), statusNotInIndex());
    ASSERT_TRUE(b.bench.memoryGrid.done.at(1).linkCheck.source);
    EXPECT_EQ(b.bench.memoryGrid.done.at(1).linkCheck.source->line, 1u);
}

// A stop ends every query in flight at once; the rows finished after the unfinished one are
// kept too (their files carry line numbers: a resume asks only what is missing).
TEST(InFlight, AStopEndsEveryQueryAndKeepsEveryFinishedRow) {
    InFlightBench b(3);
    for (const char* p : {"a.ru", "b.ru", "c.ru"}) b.gate.index.page(p);
    b.gate.letGo("b.ru");
    b.gate.letGo("c.ru");
    b.start({"a.ru", "b.ru", "c.ru", "d.ru"}, {});
    ASSERT_TRUE(waitUntil([&] { return b.gate.sentCount() == 4; }, std::chrono::seconds(60),
                          "the fourth row's query"));
    b.bench.stopFlag.request();
    const RunOutcome o = b.finish();
    EXPECT_EQ(o.end, RunEnd::Stopped);
    EXPECT_EQ(b.linesDone(), (std::vector<std::size_t>{2, 3}));
    EXPECT_EQ(b.bench.memoryGrid.cell(1, 1), statusStopped());
    EXPECT_EQ(b.bench.memoryGrid.cell(1, 2), statusInIndex());
    EXPECT_EQ(o.line, 1u);
}

// A failure that ends the run ends the queries in flight of the other rows at once (a wait for
// the hourly quota would otherwise hold it for up to an hour) and keeps the rows finished.
TEST(InFlight, AFailureEndsEveryQueryInFlightAndTheRun) {
    InFlightBench b(3);
    b.gate.index.page("c.ru");
    b.gate.letGo("c.ru");
    b.start({"a.ru", "c.ru", "bad.ru", "d.ru"}, {});
    const RunOutcome o = b.finish();
    EXPECT_EQ(o.end, RunEnd::Failed);
    EXPECT_EQ(o.message, "refused");
    EXPECT_EQ(o.line, 3u);
    EXPECT_EQ(b.linesDone(), std::vector<std::size_t>{2});
    EXPECT_EQ(b.bench.memoryGrid.cell(1, 1), statusStopped());
}

// Time that moves only when somebody sleeps.
struct FakeTime final : Clock, Sleeper {
    std::chrono::steady_clock::time_point t{};
    std::vector<std::uint32_t> sleeps;
    std::chrono::steady_clock::time_point now() const override { return t; }
    bool sleep(std::uint32_t ms) override {
        sleeps.push_back(ms);
        t += std::chrono::milliseconds(ms);
        return true;
    }
};

// The lanes of a run share one pacer: its rate spaces all of their requests, and a "too many
// requests" one of them met holds back every other.
TEST(InFlight, TheLanesShareTheRateAndAPauseForAll) {
    FakeTime time;
    RequestPacer pacer(5, 10'000, time);
    ASSERT_TRUE(pacer.awaitTurn(time));
    ASSERT_TRUE(pacer.awaitTurn(time));
    EXPECT_EQ(time.sleeps, std::vector<std::uint32_t>{200});
    pacer.pauseAll(time.t + std::chrono::seconds(3));
    ASSERT_TRUE(pacer.awaitTurn(time));
    EXPECT_EQ(time.sleeps, (std::vector<std::uint32_t>{200, 3000}));
}
