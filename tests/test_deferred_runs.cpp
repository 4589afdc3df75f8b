// Deferred runs through the back end a real run makes (makeSearchBackend, its queue of deferred
// queries and the scheduler behind it) against the loopback search service: every row's first
// query submitted before any is answered, the requests on the wire within the run's limit, and
// an operation never done given up and ended in the journal.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "MemoryGrid.h"
#include "RunBench.h"
#include "SearchApiServer.h"
#include "TestSupport.h"
#include "api/DeferredSettings.h"
#include "base/StopFlag.h"
#include "net/HttpClient.h"
#include "run/BackendFactory.h"
#include "search/Verdicts.h"

using namespace veldorik;
using namespace veldorik::test;
using namespace std::chrono_literals;

namespace {

// A grid that counts the cells that said the row waits for its answers.
class WaitingGrid final : public MemoryGrid {
public:
    void setCell(int column, int row, const std::string& text) override {
        if (text == statusAwaiting()) ++waiting;
        MemoryGrid::setCell(column, row, text);
    }
    std::atomic<int> waiting{0};
};

// A run on the cloud service of `server`, its queries deferred or (`deferred` false) not.
struct DeferredBench {
    SearchApiServer server;
    RunBench bench;
    WaitingGrid grid;
    HttpClient http{{}, &bench.stopFlag};
    StopFlagSleeper sleeper{bench.stopFlag};
    DeferredSettings deferred;

    DeferredBench() {
        bench.grid = &grid;
        bench.options.pauseRange = 0;
        deferred.operationsUrl = server.url("/operations");
        deferred.pollEvery = 20ms;
        deferred.progressRepeat = 1h;
        deferred.pollsPerSecond = 1000;
    }
    RunOutcome run(const std::vector<std::string>& pages, const std::vector<std::string>& anchors,
                   bool deferredQueries = true) {
        const SearchSettings s = cloudSettings(server);
        const std::unique_ptr<SearchBackend> backend =
            makeSearchBackend(s, http, &bench.stopFlag, sleeper, {},
                              deferredQueries ? std::optional(deferred) : std::nullopt);
        bench.backend = backend.get();
        return bench.run(pages, anchors);
    }
    // The deferred submissions the service saw, in order.
    std::vector<SeenRequest> submissions() const {
        std::vector<SeenRequest> out;
        for (const SeenRequest& r : server.seen())
            if (r.method == "POST" && r.target.find("Async") != std::string::npos) out.push_back(r);
        return out;
    }
};

}  // namespace

// An operation may take minutes: every row's link query is submitted before any is answered
// (the service answers none before all 20 are in), however few queries the run keeps in flight
// otherwise, and both cells of every row say that they wait; the page queries of the rows whose
// link was not found make a second round. The verdicts are those of a run without deferred
// queries.
TEST(DeferredRuns, EveryRowsLinkIsSubmittedBeforeAnyPage) {
    std::vector<std::string> pages, anchors;
    for (int i = 0; i < 20; ++i) {
        const std::string n = std::to_string(i);
        // The link found; indexed with the link gone; out of the index.
        pages.push_back(i < 15 ? "found" + n + ".ru" : "other" + n + ".ru");
        anchors.push_back(i >= 10 && i < 15 ? "absent" : "x");
    }
    DeferredBench b;
    b.bench.options.maxInFlight = 1;
    b.server.holdOperationsUntil(20);
    ASSERT_EQ(b.run(pages, anchors).end, RunEnd::Done);

    const std::vector<SeenRequest> sent = b.submissions();
    ASSERT_EQ(sent.size(), 30u);
    for (std::size_t i = 0; i < sent.size(); ++i) {
        const bool link = sent[i].queryText.find('"') != std::string::npos;
        EXPECT_EQ(link, i < 20) << i << ": " << sent[i].queryText;
    }
    EXPECT_GE(b.grid.waiting.load(), 40) << "both cells of every row said that they wait";

    DeferredBench synchronous;
    ASSERT_EQ(synchronous.run(pages, anchors, false).end, RunEnd::Done);
    EXPECT_EQ(b.grid.rows(), synchronous.grid.rows());
    EXPECT_EQ(b.grid.done.size(), 20u);
    EXPECT_EQ(b.grid.done[0].cells[2], statusInIndex());
    EXPECT_EQ(b.grid.done[10].cells[1], statusInIndex());
    EXPECT_EQ(b.grid.done[19].cells[1], statusNotInIndex());
}

// A deferred run holds many operations waiting, but its requests on the wire at once stay within
// the run's limit (resellers punish too many parallel requests).
TEST(DeferredRuns, TheRequestsOnTheWireStayWithinTheLimit) {
    DeferredBench b;
    b.deferred.mostInFlight = 2;
    b.bench.options.linkCheck = false;
    b.server.holdRequests(true);
    const std::vector<std::string> pages = {"found1.ru", "found2.ru", "found3.ru",
                                            "found4.ru", "found5.ru", "found6.ru"};
    RunOutcome outcome;
    std::thread runner([&] { outcome = b.run(pages, std::vector<std::string>(6, "x")); });
    EXPECT_TRUE(
        waitUntil([&] { return b.server.onWire() == 2; }, 60s, "two submissions on the wire"));
    // Had the limit let more go, they would be on the wire by now.
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(b.server.mostOnWire(), 2);
    b.server.holdRequests(false);
    runner.join();
    EXPECT_EQ(outcome.end, RunEnd::Done);
    EXPECT_EQ(b.submissions().size(), 6u);
    EXPECT_EQ(b.server.mostOnWire(), 2);
    ASSERT_EQ(b.grid.done.size(), 6u);
    for (const RowResult& row : b.grid.done) EXPECT_EQ(row.cells[1], statusInIndex());
}

// An operation never done is given up once the wait is over: its row's failure says so, the run
// counts it, and the journal marks it given up so that a later run does not wait for it again.
TEST(DeferredRuns, AnOperationNeverDoneIsGivenUpAndEndedInTheJournal) {
    TempDir dir;
    DeferredBench b;
    b.deferred.giveUpAfter = 1s;
    b.deferred.journal = std::make_shared<DeferredJournal>(dir.file("out.pending"));
    b.bench.options.linkCheck = false;
    const RunOutcome outcome = b.run({"unanswered.ru"}, {"x"});
    ASSERT_TRUE(outcome.deferred);
    EXPECT_EQ(outcome.deferred->givenUp, 1u);
    ASSERT_EQ(b.grid.done.size(), 1u);
    EXPECT_NE(b.grid.done[0].error().find("сервис не вернул ответ за 1 с"), std::string::npos)
        << b.grid.done[0].error();
    ASSERT_EQ(b.submissions().size(), 1u);
    DeferredJournal later(dir.file("out.pending"));
    std::string error;
    ASSERT_TRUE(later.load(error)) << error;
    EXPECT_EQ(later.givenUp(b.submissions()[0].body), std::optional<std::chrono::seconds>(1s));
}
