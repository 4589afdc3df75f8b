// The record of a loss's life in a real history file: opened by a check that lost, kept open
// while the link stays lost, closed when it is all back, told once per channel, dealt with.

#include <gtest/gtest.h>

#include "HistoryRows.h"
#include "OldHistory.h"
#include "TestSupport.h"
#include "history/HistoryMigration.h"
#include "history/HistoryStore.h"
#include "history/LossRecord.h"
#include "search/Verdicts.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// A finished row of a table's line: the link's index cell and the live check's verdict (empty:
// none); the page's index always found. A link cell "ошибка: ..." is a failed check.
RowResult row(const std::string& page, const std::string& linkCell, const std::string& live,
              const std::string& acceptor = "my.ru") {
    RowResult r = indexedRow(page, "окна", linkCell, "код 2");
    r.pageCheck.text = statusInIndex();
    if (!live.empty()) r.live = liveAnswer(page, live);
    r.link = LineLink{"https://" + page, acceptor, {}};
    return r;
}

HistoryRun run() { return checkerRun(); }

const std::string& in() { return statusInIndex(); }
const std::string& out() { return statusNotInIndex(); }

std::vector<std::string> pagesOf(const std::vector<Loss>& losses) {
    std::vector<std::string> pages;
    for (const Loss& loss : losses) pages.push_back(loss.page);
    return pages;
}

}  // namespace

// Run after run: lost, still lost (no second loss), lost more, partly back (still open), all
// back (closed), lost again (a new loss); a failed check neither opens nor closes one.
TEST(Losses, ALossLivesUntilAllOfItIsBack) {
    TempDir dir;
    HistoryStore store(dir.file("history.sqlite3"));
    struct Step {
        std::string link, live;
        std::size_t open;  // open losses after it
        int kinds;         // of the open loss
    };
    const Step steps[] = {
        {in(), "есть", 0, 0},
        {out(), "есть", 1, kLinkIndexLost},
        {out(), "есть", 1, kLinkIndexLost},
        {"ошибка: код 2", "нет ссылки", 1, kLinkIndexLost | kLiveLost},
        {in(), "нет ссылки", 1, kLinkIndexLost | kLiveLost},
        {"ошибка: код 2", "есть", 1, kLinkIndexLost | kLiveLost},
        {in(), "есть, но nofollow", 0, 0},
        {in(), "есть", 0, 0},
        {in(), "нет страницы (HTTP 404)", 1, kLiveLost},
    };
    for (std::size_t i = 0; i < std::size(steps); ++i) {
        const Step& step = steps[i];
        store.beginRun(run());
        store.keep(row("d.ru/p", step.link, step.live), day(static_cast<int>(i)));
        const auto open = store.losses().open();
        ASSERT_EQ(open.size(), step.open) << "after check " << i;
        if (step.open != 0) {
            EXPECT_EQ(open[0].kinds, step.kinds) << "after check " << i;
        }
    }
    const auto all = store.losses().of("d.ru/p", "окна", true, "my.ru");
    ASSERT_EQ(all.size(), 2u);
    const Loss& again = all[0];
    const Loss& first = all[1];
    EXPECT_EQ(first.lostAt, "2026-12-02T09:30:00Z");
    EXPECT_EQ(first.backAt, "2026-12-07T09:30:00Z");
    EXPECT_EQ(first.before.linkVerdict, in());
    EXPECT_EQ(first.before.checkedAt, "2026-12-01T09:30:00Z");
    EXPECT_EQ(first.linkCell, in()) << "now: the latest check's";
    EXPECT_EQ(first.donor, "https://d.ru/p");
    EXPECT_EQ(first.acceptor, "my.ru");
    EXPECT_EQ(again.lostAt, "2026-12-09T09:30:00Z");
    EXPECT_FALSE(again.backAt);
    EXPECT_EQ(again.before.liveVerdict, "есть");
    EXPECT_EQ(again.liveCell, "нет страницы (HTTP 404)");
    EXPECT_EQ(pagesOf(store.losses().lostIn(store.runId())), std::vector<std::string>{"d.ru/p"});
    EXPECT_TRUE(store.losses().of("d.ru/p", "окна", true, "other.ru").empty())
        << "another acceptor is another link";
    // A later check of the lost link says how it is now; one that failed says nothing of it.
    store.beginRun(run());
    store.keep(row("d.ru/p", "ошибка: код 2", "нет ссылки"), day(9));
    auto open = store.losses().open();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].liveCell, "нет ссылки");
    EXPECT_EQ(open[0].linkCell, in()) << "the failed check's cell is no verdict";
    EXPECT_EQ(open[0].lostAt, "2026-12-09T09:30:00Z");
}

// Told once per channel; a loss dealt with is no longer open nor to be told; one back and lost
// again is told again; the run that found a link back names it.
TEST(Losses, ToldOncePerChannelAndDealtWith) {
    TempDir dir;
    HistoryStore store(dir.file("history.sqlite3"));
    LossRecord& losses = store.losses();
    store.beginRun(run());
    for (const char* page : {"a.ru", "b.ru", "c.ru"}) store.keep(row(page, in(), "есть"), day(0));
    store.beginRun(run());
    store.keep(row("a.ru", out(), "есть"), day(1));
    store.keep(row("b.ru", in(), "нет ссылки"), day(1));
    store.keep(row("c.ru", in(), "есть"), day(1));
    EXPECT_EQ(pagesOf(losses.untold("mail")), (std::vector<std::string>{"a.ru", "b.ru"}));
    losses.markTold({losses.untold("mail")[0].id}, "mail", day(1));
    EXPECT_EQ(pagesOf(losses.untold("mail")), std::vector<std::string>{"b.ru"});
    EXPECT_EQ(losses.untold("telegram").size(), 2u);

    losses.markDealt({losses.untold("mail")[0].id}, "написал вебмастеру", day(2));
    EXPECT_EQ(pagesOf(losses.open()), std::vector<std::string>{"a.ru"});
    EXPECT_TRUE(losses.untold("mail").empty());
    const auto dealt = losses.of("b.ru", "окна", true, "my.ru");
    ASSERT_EQ(dealt.size(), 1u);
    EXPECT_EQ(dealt[0].dealtAt, "2026-12-03T09:30:00Z");
    EXPECT_EQ(dealt[0].dealtNote, "написал вебмастеру");

    store.beginRun(run());
    store.keep(row("a.ru", in(), "есть"), day(3));
    EXPECT_EQ(pagesOf(losses.backIn(store.runId())), std::vector<std::string>{"a.ru"});
    EXPECT_TRUE(losses.open().empty());
    store.beginRun(run());
    store.keep(row("a.ru", out(), "есть"), day(4));
    EXPECT_EQ(pagesOf(losses.untold("mail")), std::vector<std::string>{"a.ru"})
        << "lost again is told again";
    EXPECT_TRUE(losses.backIn(store.runId()).empty());

    store.clear();
    EXPECT_TRUE(losses.of("a.ru", "окна", true, "my.ru").empty());
}

// A check asked again in a resumed run is compared with the run before, not with itself.
TEST(Losses, AResumedRunIsOneWithTheRunItGoesOn) {
    TempDir dir;
    HistoryStore store(dir.file("history.sqlite3"));
    store.beginRun(run());
    store.keep(row("a.ru", in(), "есть"), day(0));
    const std::string results = dir.file("out.jsonl");
    store.beginRun(checkerRun(results));
    store.keep(row("a.ru", out(), "есть"), day(1));
    store.beginRun(checkerRun(results, true));
    store.keep(row("a.ru", out(), "есть"), day(1));
    const auto open = store.losses().open();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].before.linkVerdict, in());
}

// A history of the version before the loss record gets the losses its checks show: back or
// still open, from when each was lost, as keep() would have recorded them.
TEST(Losses, AnOlderHistoryGetsTheLossesOfItsChecks) {
    TempDir dir;
    const std::string path = dir.file("history.sqlite3");
    const int before = versionWithLosses() - 1;
    ASSERT_GT(before, 0);
    std::string rows = R"sql(
INSERT INTO runs (id, started_at, program, backend, exact, session) VALUES
    (1, '2026-12-01T09:00:00Z', 'veldorik-check', 'cloud', 1, 1),
    (2, '2026-12-08T09:00:00Z', 'veldorik-check', 'cloud', 1, 2),
    (3, '2026-12-15T09:00:00Z', 'veldorik-check', 'cloud', 1, 3);
)sql";
    const auto check = [&](int run, const std::string& page, const std::string& link,
                           const std::string& acceptor) {
        rows +=
            "INSERT INTO checks (run_id, checked_at, line, page, anchor, exact, address, "
            "page_state, page_verdict, link_state, link_verdict, error, acceptor) VALUES (" +
            std::to_string(run) + ", '2026-12-" +
            (run == 1   ? "02"
             : run == 2 ? "09"
                        : "16") +
            "T09:30:00Z', 1, '" + page + "', 'окна', 1, '', 1, '" + in() + "', 1, '" + link +
            "', '', '" + acceptor + "');\n";
    };
    check(1, "a.ru", in(), "my.ru");  // lost in run 2, still lost in run 3
    check(2, "a.ru", out(), "my.ru");
    check(3, "a.ru", out(), "my.ru");
    check(1, "b.ru", in(), "");  // lost in run 2, back in run 3
    check(2, "b.ru", out(), "");
    check(3, "b.ru", in(), "");
    check(1, "c.ru", out(), "my.ru");  // never there: nothing lost
    check(3, "c.ru", out(), "my.ru");
    writeSchemaOf(path, before, rows);

    HistoryStore store(path);
    EXPECT_EQ(schemaVersion(path), HistoryStore::kSchemaVersion);
    const auto open = store.losses().open();
    ASSERT_EQ(open.size(), 1u);
    EXPECT_EQ(open[0].page, "a.ru");
    EXPECT_EQ(open[0].lostAt, "2026-12-09T09:30:00Z");
    EXPECT_EQ(open[0].kinds, kLinkIndexLost);
    const auto back = store.losses().of("b.ru", "окна", true);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0].backAt, "2026-12-16T09:30:00Z");
    EXPECT_TRUE(store.losses().of("c.ru", "окна", true, "my.ru").empty());

    store.beginRun(run());
    store.keep(row("a.ru", in(), ""), day(20));
    EXPECT_TRUE(store.losses().open().empty()) << "a derived loss is closed as any other";
}
