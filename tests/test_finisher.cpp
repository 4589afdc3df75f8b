// The one finishing step of a row, as both front ends take it: kept in a real history file
// first, then counted with its change, then made into a report's row, then handed to the sink.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "OldHistory.h"
#include "TestSupport.h"
#include "base/StopFlag.h"
#include "history/HistoryStore.h"
#include "history/Sqlite.h"
#include "output/Evidence.h"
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

namespace {

// A row whose live check lost the link, with the page as fetched kept for evidence.
RowResult lostLiveRow(const std::string& page, std::size_t line, const std::string& body) {
    RowResult r = pageRow(page, statusInIndex(), line);
    r.live.emplace();
    r.live->url = "https://" + page + "/";
    r.live->status = 200;
    r.live->verdict = "нет ссылки";
    r.live->evidence = std::make_shared<const PageEvidence>(
        PageEvidence{body, {{"content-type", "text/html"}}, 1'798'000'000});
    return r;
}

class EvidenceSink final : public RowSink {
public:
    void show(const FinishedRow& f) override {
        paths.push_back(f.evidencePath);
        failures.push_back(f.evidenceFailure);
        onDisk.push_back(!f.evidencePath.empty() && std::filesystem::exists(f.evidencePath));
    }
    std::vector<std::string> paths, failures;
    std::vector<bool> onDisk;
};

}  // namespace

// A lost link's page is written before the row is shown, and the history names the file by its
// check; a row without a loss leaves none, and a folder that refuses the file is told to the
// sink while the row goes on.
TEST(RowFinisher, TheEvidenceOfALossIsWrittenAndNamedInTheHistory) {
    TempDir dir;
    HistoryStore store(dir.file("history.sqlite3"));
    store.beginRun(kRun);
    auto opened = EvidenceFolder::open(dir.file("evidence"));
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<EvidenceFolder>>(opened));
    EvidenceFolder& folder = *std::get<std::unique_ptr<EvidenceFolder>>(opened);
    StopFlag stop;
    RunSummary summary;
    EvidenceSink sink;
    RowFinisher finisher(sink, summary, {&store, &stop, false});
    finisher.setEvidence(&folder);
    finisher.finish(lostLiveRow("a.ru", 1, "<p>nothing</p>"));
    const std::int64_t lostCheck = store.lastCheckId();
    finisher.finish(pageRow("b.ru", statusInIndex(), 2));
    const std::int64_t plainCheck = store.lastCheckId();

    ASSERT_EQ(sink.paths.size(), 2u);
    EXPECT_TRUE(sink.onDisk[0]) << "written before the row is shown: " << sink.paths[0];
    EXPECT_EQ(readFile(sink.paths[0]), "<p>nothing</p>");
    EXPECT_EQ(sink.failures[0], "");
    EXPECT_EQ(store.filesOf(lostCheck, "evidence"), std::vector<std::string>{sink.paths[0]});
    EXPECT_EQ(sink.paths[1], "");
    EXPECT_TRUE(store.filesOf(plainCheck, "evidence").empty());

    // A folder named from the run's working folder is named in full.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.file(""));
    auto relative = EvidenceFolder::open("relative");
    std::filesystem::current_path(before);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<EvidenceFolder>>(relative));
    std::filesystem::current_path(dir.file(""));
    finisher.setEvidence(std::get<std::unique_ptr<EvidenceFolder>>(relative).get());
    finisher.finish(lostLiveRow("d.ru", 4, "<p>away</p>"));
    finisher.setEvidence(&folder);
    std::filesystem::current_path(before);
    ASSERT_EQ(sink.paths.size(), 3u);
    EXPECT_EQ(
        sink.paths[2].rfind(
            std::filesystem::path(dir.file("relative")).lexically_normal().string() + "/строка-4-",
            0),
        0u)
        << sink.paths[2];
    EXPECT_EQ(store.filesOf(store.lastCheckId(), "evidence"),
              std::vector<std::string>{sink.paths[2]});
    EXPECT_TRUE(store.filesOf(lostCheck, "screenshot").empty());

    // The folder gone and a file in its place: nothing can be written there, even by root.
    std::filesystem::remove_all(dir.file("evidence"));
    writeFile(dir.file("evidence"), "");
    finisher.finish(lostLiveRow("c.ru", 3, "<p>gone</p>"));
    ASSERT_EQ(sink.failures.size(), 4u);
    EXPECT_NE(sink.failures[3], "") << "a refused file is told";
    EXPECT_EQ(folder.failed(), 1u);
    EXPECT_EQ(folder.firstFailure(), sink.failures[3]);
    EXPECT_EQ(folder.written(), 1u);
    EXPECT_EQ(sink.paths[3], "");
    EXPECT_TRUE(store.filesOf(store.lastCheckId(), "evidence").empty());
    EXPECT_EQ(summary.rowsDone(), 4u);
    EXPECT_FALSE(stop.requested()) << "a refused file does not end the run";
}

// A history of the version before keeps every check and gets the table of a check's files; a
// cleared history has none left.
TEST(RowFinisher, AnOlderHistoryGetsTheTableOfACheckFiles) {
    TempDir dir;
    const std::string path = dir.file("history.sqlite3");
    writeSchemaOf(path, 10, R"sql(
INSERT INTO runs (id, started_at, program, backend, exact, results_file, session)
    VALUES (1, '2026-12-01T09:00:00Z', 'veldorik-check', 'html', 1, NULL, 1);
INSERT INTO checks (id, run_id, checked_at, line, page, anchor, exact, address, page_state,
    page_verdict, link_state, link_verdict, error, live_state, live_verdict, acceptor) VALUES
    (7, 1, '2026-12-01T09:30:00Z', 1, 'a.ru', 'слон', 1, 'a', 1, 'есть в индексе', 1,
     'есть в индексе', '', 1, 'нет ссылки', '');
)sql");
    HistoryStore store(path);
    EXPECT_EQ(schemaVersion(path), HistoryStore::kSchemaVersion);
    ASSERT_EQ(store.checksOf("a.ru", "слон", true).size(), 1u);
    EXPECT_TRUE(store.filesOf(7, "evidence").empty());
    store.keepFile(7, "evidence", "/evidence/строка-1.html");
    store.keepFile(7, "evidence", "/evidence/строка-1.html");
    EXPECT_EQ(store.filesOf(7, "evidence"), std::vector<std::string>{"/evidence/строка-1.html"});
    store.clear();
    EXPECT_TRUE(store.filesOf(7, "evidence").empty());
}
