// The one finishing step of a row, as both front ends take it: kept in a real history file
// first, then counted with its change, then made into a report's row, then handed to the sink.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestSupport.h"
#include "base/StopFlag.h"
#include "history/HistoryStore.h"
#include "history/Sqlite.h"
#include "run/RowFinisher.h"
#include "search/Verdicts.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

RowResult pageRow(const std::string& page, const std::string& verdict, std::size_t line) {
    RowResult r;
    r.row = static_cast<int>(line);
    r.line = line;
    r.page = page;
    r.cells = {page, verdict, statusNotChecked()};
    r.pageCheck.state = CheckResult::State::Verdict;
    r.pageCheck.text = verdict;
    QueryRecord q;
    q.query = "url:" + page;
    q.httpStatus = 200;
    r.pageCheck.queries.push_back(q);
    return r;
}

// What a sink was handed, and what the history held of the row at that moment.
struct Shown {
    std::size_t line;
    std::size_t keptChecks;
    bool withHistory;
    bool previous;
    bool reportRow;
};

class RecordingSink final : public RowSink {
public:
    explicit RecordingSink(HistoryStore* history) : m_history(history) {}
    void show(const FinishedRow& f) override {
        const std::size_t kept =
            m_history ? m_history->checksOf(f.row.page, f.row.anchor, true).size() : 0;
        shown.push_back({f.report.line, kept, f.report.withHistory, f.report.previous.has_value(),
                         f.reportRow != nullptr});
    }
    void progress(std::size_t done, std::size_t all) override {
        progressed.emplace_back(done, all);
    }

    std::vector<Shown> shown;
    std::vector<std::pair<std::size_t, std::size_t>> progressed;

private:
    HistoryStore* m_history;
};

const HistoryRun kRun{"veldorik-check", "cloud", true, {}, false, {}};

}  // namespace

// Each row reaches the sink only once the history holds it, with the previous check it gave,
// the change counted and the report's row made; the progress counts the rows shown.
TEST(RowFinisher, KeptThenCountedThenMadeThenShown) {
    TempDir dir;
    HistoryStore store(dir.file("history.sqlite3"));
    StopFlag stop;
    store.beginRun(kRun);
    {
        RunSummary summary;
        RecordingSink sink(&store);
        RowFinisher finisher(sink, summary, {&store, &stop, true});
        finisher.setAll(2);
        finisher.finish(pageRow("a.ru", statusInIndex(), 1));
        finisher.finish(pageRow("b.ru", statusInIndex(), 2));
        ASSERT_EQ(sink.shown.size(), 2u);
        EXPECT_EQ(sink.shown[0].keptChecks, 1u) << "kept before it was shown";
        EXPECT_TRUE(sink.shown[0].withHistory);
        EXPECT_FALSE(sink.shown[0].previous) << "no earlier check";
        EXPECT_TRUE(sink.shown[1].reportRow);
        EXPECT_EQ(sink.progressed,
                  (std::vector<std::pair<std::size_t, std::size_t>>{{1, 2}, {2, 2}}));
    }
    store.beginRun(kRun);
    RunSummary summary;
    RecordingSink sink(&store);
    RowFinisher finisher(sink, summary, {&store, &stop, false});
    finisher.finish(pageRow("a.ru", statusNotInIndex(), 1));
    ASSERT_EQ(sink.shown.size(), 1u);
    EXPECT_EQ(sink.shown[0].keptChecks, 2u);
    EXPECT_TRUE(sink.shown[0].previous);
    EXPECT_FALSE(sink.shown[0].reportRow) << "no report's row unless asked";
    EXPECT_EQ(summary.rowsDone(), 1u);
    EXPECT_EQ(summary.pagesLost(), 1u) << "the change counted against the previous check";
    EXPECT_FALSE(stop.requested());
}

// A row the history cannot keep is shown nowhere, stops the run, and no row after it is finished;
// without a history every row is only counted and shown.
TEST(RowFinisher, ARowNotKeptStopsTheRunAndNothingIsShownAfterIt) {
    TempDir dir;
    const std::string path = dir.file("history.sqlite3");
    HistoryStore store(path);
    store.beginRun(kRun);
    sqlite::Database(path, SQLITE_OPEN_READWRITE).exec("ALTER TABLE checks RENAME TO damaged");
    StopFlag stop;
    RunSummary summary;
    RecordingSink sink(nullptr);
    RowFinisher finisher(sink, summary, {&store, &stop, true});
    finisher.finish(pageRow("a.ru", statusInIndex(), 3));
    finisher.finish(pageRow("b.ru", statusInIndex(), 4));
    EXPECT_TRUE(sink.shown.empty());
    EXPECT_TRUE(sink.progressed.empty());
    EXPECT_TRUE(stop.requested());
    ASSERT_TRUE(finisher.failure());
    EXPECT_EQ(finisher.failure()->line, 3u);
    EXPECT_FALSE(finisher.failure()->what.empty());
    EXPECT_EQ(summary.rowsDone(), 0u);

    RunSummary unkept;
    RecordingSink plain(nullptr);
    RowFinisher withoutHistory(plain, unkept, {});
    withoutHistory.finish(pageRow("a.ru", statusInIndex(), 1));
    ASSERT_EQ(plain.shown.size(), 1u);
    EXPECT_FALSE(plain.shown[0].withHistory);
    EXPECT_EQ(unkept.rowsDone(), 1u);
}
