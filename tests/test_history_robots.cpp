// The history keeps what robots.txt said of a page and the page as Yandex's robot read it, and a
// file of the schema before them is brought up to date.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "HistoryRows.h"
#include "OldHistory.h"
#include "TestSupport.h"
#include "history/HistoryMigration.h"
#include "history/HistoryStore.h"
#include "history/Sqlite.h"
#include "history/VerdictChange.h"
#include "output/HistoryOutput.h"
#include "report/ReportRows.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

const auto kWhen = day(0);

}  // namespace

// Kept as the results' JSON gives them, read back, and shown by the history's JSON Lines and the
// report's row; a check without them keeps none.
TEST(HistoryRobots, RuleAndRobotViewKept) {
    TempDir dir;
    HistoryStore store(dir.file("history.sqlite3"));
    store.beginRun({"veldorik-check", "html", true, {}, false, {}});
    LiveReport closed;
    closed.url = "https://a.ru/private/x";
    closed.status = 200;
    closed.verdict = "есть, но роботу не показывается, страница закрыта в robots.txt";
    closed.robotsTxt =
        RobotsTxtNote{"https://a.ru/robots.txt", true, "", "Disallow: /private", "Yandex"};
    RobotReading robot;
    robot.url = "https://a.ru/bot";
    robot.status = 200;
    robot.redirects = {{302, "https://a.ru/bot"}};
    robot.verdict = "нет ссылки";
    robot.robots = {"noindex"};
    closed.robot = robot;
    store.keep(liveRow("a.ru", closed), kWhen);
    LiveReport plain;
    plain.url = "https://b.ru/";
    plain.status = 200;
    plain.verdict = "есть";
    plain.robotsTxt = RobotsTxtNote{"https://b.ru/robots.txt", false, "HTTP 404", "", ""};
    store.keep(liveRow("b.ru", plain), kWhen);
    LiveReport none;
    none.url = "https://c.ru/";
    none.status = 200;
    none.verdict = "нет ссылки";
    store.keep(liveRow("c.ru", none), kWhen);

    // The report from the history gets the robot's columns when a check kept its view.
    EXPECT_TRUE(store.keptRobotView(std::nullopt));
    EXPECT_FALSE(store.keptRobotView("2030-01-01T00:00:00Z"));
    const std::vector<HistoryCheck> a = store.checksOf("a.ru", "слон", true);
    ASSERT_EQ(a.size(), 1u);
    const nlohmann::json line = nlohmann::json::parse(historyJsonlRecord(a[0]));
    EXPECT_EQ(line["robots_txt"]["rule"], "Disallow: /private") << line;
    EXPECT_EQ(line["robots_txt"]["group"], "Yandex") << line;
    EXPECT_EQ(line["robot_view"]["verdict"], "нет ссылки") << line;
    EXPECT_EQ(line["robot_view"]["url"], "https://a.ru/bot") << line;
    EXPECT_EQ(line["robot_view"]["redirects"][0]["status"], 302) << line;
    EXPECT_EQ(line["robot_view"]["robots"], nlohmann::json::array({"noindex"})) << line;
    EXPECT_TRUE(line["robot_view"]["error"].is_null()) << line;
    const ReportRow shown = reportRow(a[0]);
    EXPECT_EQ(shown.robotsTxt, "Disallow: /private (группа Yandex)");
    EXPECT_EQ(shown.robotView, "нет ссылки");

    const std::vector<HistoryCheck> b = store.checksOf("b.ru", "слон", true);
    ASSERT_EQ(b.size(), 1u);
    const nlohmann::json open = nlohmann::json::parse(historyJsonlRecord(b[0]));
    EXPECT_EQ(open["robots_txt"]["read"], false) << open;
    EXPECT_EQ(open["robots_txt"]["why"], "HTTP 404") << open;
    EXPECT_FALSE(open.contains("robot_view")) << open;
    EXPECT_EQ(reportRow(b[0]).robotsTxt, "не прочитан (HTTP 404): сайт открыт");

    const std::vector<HistoryCheck> c = store.checksOf("c.ru", "слон", true);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].robotsTxt, "");
    EXPECT_EQ(c[0].robotView, "");
    const nlohmann::json bare = nlohmann::json::parse(historyJsonlRecord(c[0]));
    EXPECT_FALSE(bare.contains("robots_txt")) << bare;
    EXPECT_EQ(reportRow(c[0]).robotsTxt, "");
}

// A file of the fourth schema, made by its own steps, gets the two columns; its checks read as
// checks without them, still earlier checks of the same lines.
TEST(HistoryRobots, FourthSchemaIsMigrated) {
    TempDir dir;
    const std::string path = dir.file("history.sqlite3");
    writeSchemaOf(path, 4, R"sql(
INSERT INTO runs (id, started_at, program, backend, exact, results_file, session)
    VALUES (1, '2026-12-01T09:00:00Z', 'veldorik-check', 'html', 1, NULL, 1);
INSERT INTO checks (run_id, checked_at, line, page, anchor, exact, address, page_state,
    page_verdict, link_state, link_verdict, error, live_state, live_verdict, live_href,
    live_status, live_url)
    VALUES (1, '2026-12-01T09:30:00Z', 1, 'a.ru', 'слон', 1, 'a.ru/слон', 0, 'не проверялась',
    0, 'не проверялась', '', 1, 'есть', 'https://mysite.ru/', 200, 'https://a.ru/');
)sql");
    ASSERT_EQ(schemaVersion(path), 4);
    HistoryStore store(path);
    EXPECT_EQ(schemaVersion(path), HistoryStore::kSchemaVersion);
    const std::vector<HistoryCheck> old = store.checksOf("a.ru", "слон", true);
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old[0].liveCell, "есть");
    EXPECT_EQ(old[0].href, "https://mysite.ru/");
    EXPECT_EQ(old[0].robotsTxt, "");
    EXPECT_EQ(old[0].robotView, "");
    EXPECT_FALSE(nlohmann::json::parse(historyJsonlRecord(old[0])).contains("robots_txt"));
    EXPECT_FALSE(store.keptRobotView(std::nullopt));

    // A check now, closed by robots.txt, is a change from the old "есть", not a loss.
    store.beginRun({"veldorik-check", "html", true, {}, false, {}});
    LiveReport closed;
    closed.url = "https://a.ru/";
    closed.status = 200;
    closed.verdict = "есть, но страница закрыта в robots.txt";
    closed.robotsTxt = RobotsTxtNote{"https://a.ru/robots.txt", true, "", "Disallow: /", "*"};
    RowResult r = liveRow("a.ru", closed);
    r.pageCheck.state = CheckResult::State::NotAsked;
    r.linkCheck.state = CheckResult::State::NotAsked;
    const std::optional<PreviousCheck> previous = store.keep(r, kWhen + std::chrono::hours(24));
    ASSERT_TRUE(previous);
    EXPECT_EQ(previous->liveVerdict, "есть");
    const VerdictChange change = compareVerdicts(*previous, r.cells[1], r.cells[2], r.liveCell());
    EXPECT_TRUE(change.changed);
    EXPECT_FALSE(change.liveLost);
}
