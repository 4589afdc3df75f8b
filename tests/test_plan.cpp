// Which queries a run sends when every query is paid for: the link query first, a page's
// verdict asked once a run, a link on a page out of the index not asked, the same query once;
// and through it all the verdicts of asking everything.

#include <gtest/gtest.h>

#include "IndexBackend.h"
#include "output/RowOutput.h"
#include "plan/QueryPlan.h"
#include "RunBench.h"
#include "search/Verdicts.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

struct PlanBench {
    IndexBackend index;
    RunBench bench;
    explicit PlanBench(bool paid) {
        index.paid = paid;
        bench.backend = &index;
        bench.options.pauseRange = 0;
    }
    RunOutcome run(const std::vector<std::string>& pages, const std::vector<std::string>& anchors) {
        return bench.run(pages, anchors);
    }
    const std::vector<RowResult>& rows() const { return bench.memoryGrid.done; }
};

std::string sourceOf(const CheckResult& check) {
    if (!check.source) return "asked";
    return std::string(checkName(check.source->check)) +
           (check.source->line ? "@" + std::to_string(check.source->line) : "");
}

}  // namespace

TEST(QueryPlan, APaidRunAsksLessAndGetsTheVerdictsOfAskingEverything) {
    PlanBench planned(true), everything(false);
    const MixedList list = mixedList(planned.index);
    mixedList(everything.index);
    ASSERT_EQ(planned.run(list.pages, list.anchors).end, RunEnd::Done);
    ASSERT_EQ(everything.run(list.pages, list.anchors).end, RunEnd::Done);

    // Row by row, the grid and the files get the same verdicts.
    ASSERT_EQ(planned.rows().size(), list.pages.size());
    for (std::size_t i = 0; i < list.pages.size(); ++i) {
        SCOPED_TRACE(list.pages[i] + " " + list.anchors[i]);
        EXPECT_EQ(planned.rows()[i].cells, everything.rows()[i].cells);
        EXPECT_EQ(planned.bench.memoryGrid.rows().at(i + 1),
                  everything.bench.memoryGrid.rows().at(i + 1));
    }
    EXPECT_EQ(everything.index.asked.size(), 40u);
    EXPECT_EQ(planned.index.asked.size(), 22u);

    const RunOutcome o = planned.run(list.pages, list.anchors);
    ASSERT_TRUE(o.paidQueries);
    EXPECT_EQ(o.paidQueries->sent, 22u);
    EXPECT_EQ(o.paidQueries->askingEverything, 40u);
    EXPECT_FALSE(everything.run(list.pages, list.anchors).paidQueries) << "nothing is paid there";
}

// What each row of the mixed list asked, and where each verdict it did not ask came from.
TEST(QueryPlan, EachRowAsksWhatIsNotKnownYet) {
    PlanBench b(true);
    const MixedList list = mixedList(b.index);
    ASSERT_EQ(b.run(list.pages, list.anchors).end, RunEnd::Done);
    const struct {
        std::size_t line;
        std::vector<std::string> asked;  // the queries' checks, in the order sent
        std::string page, link;          // "asked", or the deciding check @ its line
    } cases[] = {
        {1, {"link"}, "link", "asked"},           // found: the page is indexed
        {3, {"link", "page"}, "asked", "asked"},  // the link is gone; the page query decides
        {4, {"link", "page"}, "asked", "asked"},  // nothing found, the page is not indexed
        {5, {}, "page@4", "page@4"},              // that page again: no query at all
        {6, {"link"}, "link@1", "asked"},         // the page known from line 1, a new anchor
        {7, {"link"}, "link", "asked"},           // only in incoming links: still indexed
        {9, {}, "link@8", "link@8"},              // line 8 again
        {12, {"link"}, "page@3", "asked"},
        {16, {}, "link@2", "link@2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const RowResult& row = b.rows().at(c.line - 1);
        ASSERT_EQ(row.line, c.line);
        std::vector<std::string> asked;
        for (const QueryRecord& q : row.queries()) asked.emplace_back(checkName(q.check));
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(sourceOf(row.pageCheck), c.page);
        EXPECT_EQ(sourceOf(row.linkCheck), c.link);
    }
    EXPECT_EQ(b.rows()[4].cells[0], "d.ru/купить слона");
    EXPECT_EQ(b.rows()[4].cells[2], statusNotInIndex());
    EXPECT_EQ(b.rows()[6].cells[2], statusLinksOnly());
}

// One check on, or lines without an anchor: the same query is still asked once, and nothing
// more is asked than before.
TEST(QueryPlan, OneCheckOnAsksEachDifferentQueryOnce) {
    const struct {
        bool page, link;
        std::vector<std::string> anchors;
        std::vector<std::string> asked;
    } cases[] = {
        {true, false, {"x", "y", "x"}, {"page a.ru", "page b.ru"}},
        {false, true, {"x", "y", "x"}, {"link a.ru|x", "link b.ru|y", "link a.ru|y"}},
        {true, true, {"", "", ""}, {"page a.ru", "page b.ru"}},
        {false, false, {"x", "y", "x"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "page " << c.page << " link " << c.link);
        PlanBench b(true);
        b.index.page("a.ru", {"x"});
        b.bench.options.pageCheck = c.page;
        b.bench.options.linkCheck = c.link;
        // A fourth line: a.ru with the second line's anchor.
        std::vector<std::string> anchors = c.anchors;
        anchors.push_back(c.anchors[1]);
        ASSERT_EQ(b.run({"a.ru", "b.ru", "a.ru", "a.ru"}, anchors).end, RunEnd::Done);
        EXPECT_EQ(b.index.asked, c.asked);
        PlanBench everything(false);
        everything.index.page("a.ru", {"x"});
        everything.bench.options = b.bench.options;
        everything.run({"a.ru", "b.ru", "a.ru", "a.ru"}, anchors);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(b.rows()[i].cells, everything.rows()[i].cells) << "line " << i + 1;
    }
}

// A link query the service refuses fails that check alone: the page query then decides, and
// the same refused query is not sent again (its failure stands for it, and counts).
TEST(QueryPlan, ARefusedLinkQueryLeavesThePageToItsOwnQuery) {
    PlanBench b(true);
    b.index.page("a.ru");
    b.index.refusedAnchors = {"bad"};
    const RunOutcome o = b.run({"a.ru", "a.ru"}, {"bad", "bad"});
    ASSERT_EQ(o.end, RunEnd::Done);
    EXPECT_EQ(b.index.asked, (std::vector<std::string>{"link a.ru|bad", "page a.ru"}));
    EXPECT_EQ(o.rowFailures, 2u);
    for (const RowResult& row : b.rows()) {
        EXPECT_EQ(row.cells[1], statusInIndex());
        EXPECT_EQ(row.cells[2], rowFailureCell("refused"));
        EXPECT_EQ(row.error(), "refused");
    }
    EXPECT_EQ(sourceOf(b.rows()[1].linkCheck), "link@1");
}

// A failure that ends the run on the first query of a row: the row's page was not asked yet,
// so its cell holds no verdict.
TEST(QueryPlan, ARunThatEndsOnTheLinkQueryLeavesThePageUnasked) {
    struct Failing final : SearchBackend {
        SearchOutcome pageCheck(std::string_view) override { return SearchOutcome::verdict("x"); }
        SearchOutcome linkCheck(std::string_view, std::string_view, bool) override {
            SearchOutcome o = SearchOutcome::runFailure(Message::said("down"));
            o.record.tries = 5;
            return o;
        }
        void setProxy(const std::string&, int) override {}
        bool paysPerQuery() const override { return true; }
    } failing;
    RunBench bench;
    bench.options.pauseRange = 0;
    bench.backend = &failing;
    const RunOutcome o = bench.run({"a.ru"}, {"x"});
    EXPECT_EQ(o.end, RunEnd::Failed);
    EXPECT_EQ(bench.memoryGrid.rows().at(1), (ResultRow{"a.ru/x", "", ""}));
    ASSERT_TRUE(o.paidQueries);
    EXPECT_EQ(o.paidQueries->sent, 1u);
    EXPECT_EQ(o.requests, 5u);
}

TEST(QueryPlan, TheMostQueriesARunMaySend) {
    const VectorLines pages({"a.ru", " a.ru ", "b.ru", "", "c.ru"}), anchors({"x", "x", "y", "z"});
    RunOptions options;
    EXPECT_EQ(mostQueries(options, false, pages, anchors), 7u);  // 4 pages, 3 links
    EXPECT_EQ(mostQueries(options, true, pages, anchors), 5u);   // a.ru and a.ru|x once
    options.linkCheck = false;
    EXPECT_EQ(mostQueries(options, true, pages, anchors), 3u);
}

// What a row says about verdicts it did not ask: the check and the line whose query decided.
TEST(QueryPlan, TheEvidenceNamesWhereAVerdictCameFrom) {
    PlanBench b(true);
    b.index.page("a.ru", {"x"});
    ASSERT_EQ(b.run({"a.ru", "d.ru", "d.ru"}, {"x", "y", "z"}).end, RunEnd::Done);
    const auto json = [&](std::size_t i) { return jsonlRecord(rowReport(b.rows().at(i))); };
    EXPECT_NE(json(0).find(R"("page_from":"link",)"), std::string::npos) << json(0);
    EXPECT_NE(json(0).find(R"("queries":[{"check":"link",)"), std::string::npos) << json(0);
    EXPECT_EQ(json(1).find("_from"), std::string::npos) << json(1);
    EXPECT_NE(json(1).find(R"({"check":"page",)"), std::string::npos) << json(1);
    EXPECT_NE(json(2).find(R"("link_from":"page","link_from_line":2,)"), std::string::npos)
        << json(2);
    EXPECT_NE(json(2).find(R"("page_from_line":2,)"), std::string::npos) << json(2);
    EXPECT_NE(json(2).find(R"("queries":[])"), std::string::npos) << json(2);
}
