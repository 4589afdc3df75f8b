// The history keeps the note of a rendered page (its verdict, what hid the link, its picture's
// name), the JSON Lines of the results and of the history show it alike, and a file of the
// schema before it is brought up to date with every row kept.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "HistoryRows.h"
#include "OldHistory.h"
#include "TestSupport.h"
#include "history/HistoryMigration.h"
#include "history/HistoryStore.h"
#include "live/RenderJson.h"
#include "output/HistoryOutput.h"
#include "output/RowOutput.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

const auto kWhen = day(0);

}  // namespace

TEST(HistoryRender, NoteKeptAndShown) {
    TempDir dir;
    HistoryStore store(dir.file("history.sqlite3"));
    store.beginRun({"veldorik-check", "html", true, {}, false, {}});
    LiveReport hidden;
    hidden.url = "https://a.ru/";
    hidden.status = 200;
    hidden.verdict = "есть, но скрыта";
    RenderNote note;
    note.verdict = "есть";
    note.hiddenBy = "display:none";
    note.waitedMs = 1830;
    note.screenshot = "row-1-20270103T101500Z.png";
    hidden.render = note;
    store.keep(liveRow("a.ru", hidden), kWhen);
    LiveReport failed;
    failed.url = "https://b.ru/";
    failed.status = 200;
    failed.verdict = "есть";
    failed.render = RenderNote{};
    failed.render->error = "страница не отрисована: отрисовка заняла больше 15 с";
    store.keep(liveRow("b.ru", failed), kWhen);
    LiveReport unrendered;
    unrendered.url = "https://c.ru/";
    unrendered.status = 200;
    unrendered.verdict = "есть";
    store.keep(liveRow("c.ru", unrendered), kWhen);

    const std::vector<HistoryCheck> a = store.checksOf("a.ru", "слон", true);
    ASSERT_EQ(a.size(), 1u);
    const nlohmann::json line = nlohmann::json::parse(historyJsonlRecord(a[0]));
    RowReport report;
    report.page = "a.ru";
    report.live = hidden;
    const nlohmann::json results = nlohmann::json::parse(jsonlRecord(report));
    EXPECT_EQ(line["render"], results["live"]["render"]) << line << results;
    EXPECT_EQ(line["render"]["hidden_by"], "display:none") << line;
    EXPECT_EQ(line["render"]["screenshot"], "row-1-20270103T101500Z.png") << line;
    const std::optional<RenderNote> back = renderFromJson(line["render"]);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->verdict, "есть");
    EXPECT_EQ(back->waitedMs, 1830);

    const nlohmann::json b =
        nlohmann::json::parse(historyJsonlRecord(store.checksOf("b.ru", "слон", true).at(0)));
    EXPECT_TRUE(b["render"]["verdict"].is_null()) << b;
    EXPECT_EQ(b["render"]["error"], "страница не отрисована: отрисовка заняла больше 15 с") << b;
    const nlohmann::json c =
        nlohmann::json::parse(historyJsonlRecord(store.checksOf("c.ru", "слон", true).at(0)));
    EXPECT_FALSE(c.contains("render")) << c;
    report.live = unrendered;
    EXPECT_FALSE(nlohmann::json::parse(jsonlRecord(report))["live"].contains("render"));
}

// A file of the schema before the render note, made by its own steps: its rows kept, read as
// checks without a note.
TEST(HistoryRender, SchemaBeforeIsMigrated) {
    TempDir dir;
    const std::string path = dir.file("history.sqlite3");
    const int before = 9;  // the version before the render step
    writeSchemaOf(path, before, R"sql(
INSERT INTO runs (id, started_at, program, backend, exact, results_file, session)
    VALUES (1, '2026-12-01T09:00:00Z', 'veldorik-check', 'html', 1, NULL, 1);
INSERT INTO checks (run_id, checked_at, line, page, anchor, exact, address, page_state,
    page_verdict, link_state, link_verdict, error, live_state, live_verdict, live_href,
    live_status, live_url, live_robot_view)
    VALUES (1, '2026-12-01T09:30:00Z', 1, 'a.ru', 'слон', 1, 'a.ru/слон', 0, 'не проверялась',
    0, 'не проверялась', '', 1, 'есть', 'https://mysite.ru/', 200, 'https://a.ru/', '');
)sql");
    ASSERT_EQ(schemaVersion(path), before);
    HistoryStore store(path);
    EXPECT_EQ(schemaVersion(path), HistoryStore::kSchemaVersion);
    const std::vector<HistoryCheck> old = store.checksOf("a.ru", "слон", true);
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].liveCell, "есть");
    EXPECT_EQ(old[0].href, "https://mysite.ru/");
    EXPECT_EQ(old[0].render, "");
    EXPECT_FALSE(nlohmann::json::parse(historyJsonlRecord(old[0])).contains("render"));
}
