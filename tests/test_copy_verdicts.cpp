// What a finished row makes of Yandex's copy date and its table's terms: a link placed after the
// copy "ещё не переиндексирована" (never a loss), the copy's disagreement with the live page, a
// loss within its warranty; and the JSON Lines and the history that keep them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>

#include "OldHistory.h"
#include "TestSupport.h"
#include "history/HistoryStore.h"
#include "history/VerdictChange.h"
#include "live/LiveVerdict.h"
#include "output/HistoryOutput.h"
#include "output/RowOutput.h"
#include "report/ReportRows.h"
#include "search/RowTerms.h"
#include "search/Verdicts.h"

using namespace veldorik;
using namespace veldorik::test;
using namespace std::chrono;

namespace {

// The process's time zone for one test, as a user's desktop would have it.
class TimeZone {
public:
    // The old value is copied into a string before setenv, because the pointer from getenv may not
    // survive a change of the environment. tzset then makes the C library take up the new zone, so
    // the object has to be built before the code under test turns times into local days.
    explicit TimeZone(const char* zone) {
        if (const char* was = std::getenv("TZ")) m_was = was;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    // Restores the zone even when an ASSERT leaves the test early, so the next test in the process
    // starts from the user's own setting.
    ~TimeZone() {
        if (m_was)
            ::setenv("TZ", m_was->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all. That differs from a TZ set to an empty string, which is
    // put back as it was.
    std::optional<std::string> m_was;
};

// Counts from the epoch through sys_days, so the result does not depend on the zone a TimeZone
// object has set, as mktime's would.
std::time_t utc(int y, unsigned m, unsigned d, int hour = 0, int minute = 0) {
    return system_clock::to_time_t(sys_days{year(y) / month(m) / day(d)} + hours(hour) +
                                   minutes(minute));
}

CheckResult verdict(const std::string& text) {
    CheckResult c;
    c.state = CheckResult::State::Verdict;
    c.text = text;
    return c;
}

// A table's row checked: page and link verdicts, the copy's time as its page query's answer
// gave it, the placement.
RowResult checkedRow(const std::string& page, const std::string& link,
                     std::optional<std::time_t> copy, std::optional<year_month_day> placed) {
    // Builds the row as it stands before settleRow: the copy's times lie in a page query's record
    // and r.copy is left untouched, so a test that reads r.copy afterwards checks that settling
    // carried them over.
    RowResult r;
    r.line = 2;
    r.row = 1;
    r.page = "d.ru/p";
    r.anchor = "окна";
    r.pageCheck = verdict(page);
    r.linkCheck = verdict(link);
    QueryRecord q;
    q.copy.copyDate = copy;
    // Set even when the copy date is absent, so the two times can be seen to travel independently
    // of each other.
    q.copy.modTime = utc(2015, 9, 8, 10, 30);
    r.pageCheck.queries.push_back(q);
    // The third cell repeats the link verdict. When settling rewrites linkCheck.text, this cell
    // has to change with it, or the table would show the older verdict.
    r.cells = {"d.ru/p/окна", page, link};
    r.link = LineLink{"https://d.ru/p", "my.ru", {}, {}};
    r.link->terms.placed = placed;
    return r;
}

// The status stays 200 whatever the verdict, also for the row whose verdict is noPageVerdict(404):
// what these tests vary is the verdict's text. The robot's reading is left unset for the caller to
// fill.
LiveReport liveSaying(std::string_view verdict) {
    LiveReport live;
    live.url = "https://d.ru/p";
    live.status = 200;
    live.verdict = std::string(verdict);
    return live;
}

}  // namespace

// The placement is a local calendar day: a copy is older when taken before its local midnight.
TEST(CopyVerdicts, ALinkPlacedAfterTheCopyIsNotYetRecrawled) {
    // Midnight of 20 December in Moscow is 21:00 UTC on the 19th. A copy at 20:59 UTC is therefore
    // older than the placement, and one at 22:30 UTC is not, though both fall on the 19th in UTC.
    const TimeZone moscow("Europe/Moscow");  // UTC+3
    const std::string& in = statusInIndex();
    const std::string& out = statusNotInIndex();
    const year_month_day placed = 2025y / 12 / 20;
    // The first two cases change the verdict. Each later one breaks a single condition for that: a
    // copy older than the placement day, both dates known, the page in the index, the link verdict
    // "not in the index". The verdict then has to stay as it was.
    const struct {
        const char* what;
        std::string page, link;
        std::optional<std::time_t> copy;
        std::optional<year_month_day> placed;
        std::string now;
    } cases[] = {
        {"copy ten days older", in, out, utc(2025, 12, 10, 9), placed, statusNotRecrawled()},
        {"copy just before the local midnight", in, out, utc(2025, 12, 19, 20, 59), placed,
         statusNotRecrawled()},
        // 01:30 in Moscow on the 20th, 22:30 of the 19th in UTC: the copy is of the day placed.
        {"copy of the placement's local day", in, out, utc(2025, 12, 19, 22, 30), placed, out},
        {"copy after the placement", in, out, utc(2025, 12, 25), placed, out},
        {"no placement date", in, out, utc(2025, 12, 10), std::nullopt, out},
        {"no copy date", in, out, std::nullopt, placed, out},
        {"page not in the index", out, out, utc(2025, 12, 10), placed, out},
        {"link found", in, in, utc(2025, 12, 10), placed, in},
        {"only in incoming links", in, statusLinksOnly(), utc(2025, 12, 10), placed,
         statusLinksOnly()},
    };
    for (const auto& c : cases) {
        RowResult r = checkedRow(c.page, c.link, c.copy, c.placed);
        // The second argument is the time of the check, set here later than every copy date in the
        // table.
        settleRow(r, utc(2025, 12, 28));
        EXPECT_EQ(r.linkCheck.text, c.now) << c.what;
        EXPECT_EQ(r.cells[2], c.now) << c.what;
        EXPECT_EQ(r.copy.copyDate, c.copy) << c.what;
        EXPECT_EQ(r.copy.modTime, utc(2015, 9, 8, 10, 30)) << c.what;
        // No live report is set on these rows, so there is nothing for the copy to disagree with.
        EXPECT_EQ(r.mismatch, CopyMismatch::None) << c.what;
    }
    // Never a loss: from "есть в индексе" it is another change; a later copy without the anchor
    // is "нет в индексе" and a loss as before.
    EXPECT_TRUE(isVerdictOf(VerdictKind::Index, statusNotRecrawled()));
    // Neither entering "not yet recrawled" nor leaving it for "not in the index" counts as a loss,
    // while a link found after it is a gain. A direct step from found to not found stays a loss.
    EXPECT_EQ(verdictChange(VerdictKind::Index, in, statusNotRecrawled()), Change::Other);
    EXPECT_EQ(verdictChange(VerdictKind::Index, statusNotRecrawled(), out), Change::Other);
    EXPECT_EQ(verdictChange(VerdictKind::Index, in, out), Change::Lost);
    EXPECT_EQ(verdictChange(VerdictKind::Index, statusNotRecrawled(), in), Change::Gained);
}

TEST(CopyVerdicts, TheCopyAndTheLivePageDisagree) {
    // With local time equal to UTC, a placement day begins at 00:00 UTC and the dates below
    // compare as written.
    const TimeZone utcZone("UTC");
    const std::string& in = statusInIndex();
    const std::string& out = statusNotInIndex();
    const year_month_day placed = 2025y / 12 / 1;
    // Nine days after the usual placement, so a missing link is a real absence from the copy. The
    // case placed on 20 December turns the order round and becomes "not yet recrawled".
    const std::time_t newer = utc(2025, 12, 10);
    RobotReading robotHas, robotLacks;
    robotHas.verdict = "есть";
    robotLacks.verdict = std::string(kNoLink);
    // NotInCopy needs a placement date no later than the copy's day, a link on the live page and
    // no robot reading that lacks it. A robot reading that was not taken does not prevent the
    // mark. GoneFromPage needs no placement date, as the case with the page gone shows.
    const struct {
        const char* what;
        std::string link;
        std::optional<year_month_day> placed;
        std::string live;
        std::optional<RobotReading> robot;
        CopyMismatch mark;
    } cases[] = {
        {"shown to people, not in a newer copy", out, placed, "есть", std::nullopt,
         CopyMismatch::NotInCopy},
        {"not counted, still on the page", out, placed, "есть, но rel=\"nofollow\"", std::nullopt,
         CopyMismatch::NotInCopy},
        {"both views have it", out, placed, "есть", robotHas, CopyMismatch::NotInCopy},
        {"the robot is shown no link", out, placed, "есть", robotLacks, CopyMismatch::None},
        {"no placement", out, std::nullopt, "есть", std::nullopt, CopyMismatch::None},
        {"the copy is older: not yet recrawled", out, 2025y / 12 / 20, "есть", std::nullopt,
         CopyMismatch::None},
        {"in the copy, gone from the page", in, placed, std::string(kNoLink), std::nullopt,
         CopyMismatch::GoneFromPage},
        {"in the copy, the page gone", in, std::nullopt, noPageVerdict(404), std::nullopt,
         CopyMismatch::GoneFromPage},
        {"in the copy and on the page", in, placed, "есть", std::nullopt, CopyMismatch::None},
        {"no live verdict", in, placed, std::string(statusNotChecked()), std::nullopt,
         CopyMismatch::None},
    };
    for (const auto& c : cases) {
        RowResult r = checkedRow(in, c.link, newer, c.placed);
        r.live = liveSaying(c.live);
        // Has to follow the assignment of r.live, which replaces the whole report.
        r.live->robot = c.robot;
        settleRow(r, utc(2025, 12, 28));
        EXPECT_EQ(r.mismatch, c.mark) << c.what;
    }
    EXPECT_EQ(mismatchText(CopyMismatch::NotInCopy), "в копии Яндекса ссылки нет");
    EXPECT_EQ(mismatchText(CopyMismatch::GoneFromPage), "на странице ссылки уже нет");
    // The stored name has to lead back to the same value for both marks, or a mark could not be
    // read again.
    for (const CopyMismatch m : {CopyMismatch::NotInCopy, CopyMismatch::GoneFromPage})
        EXPECT_EQ(mismatchFromName(mismatchName(m)), m);
}

TEST(CopyVerdicts, ALossWithinItsWarrantyOrPastIt) {
    const TimeZone utcZone("UTC");
    const std::string& in = statusInIndex();
    const std::string& out = statusNotInIndex();
    const std::time_t checked = utc(2026, 1, 15, 12);
    // The expected result has three states: true for a loss within the warranty, false for a loss
    // after it, and empty when there is no loss or no warranty to measure by. The warranty's last
    // day still counts: checked on 15 January, a term until the 15th gives true and one until the
    // 14th gives false.
    const struct {
        const char* what;
        std::string page, link, live;
        std::optional<year_month_day> until;
        std::optional<bool> lost;
    } cases[] = {
        {"link lost from the index", in, out, "", 2026y / 1 / 15, true},
        {"page lost from the index", out, out, "", 2026y / 2 / 1, true},
        {"live link lost", in, in, std::string(kNoLink), 2026y / 2 / 1, true},
        {"lost, the warranty over yesterday", in, out, "", 2026y / 1 / 14, false},
        {"no loss", in, in, "есть", 2026y / 2 / 1, std::nullopt},
        {"no warranty", in, out, "", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        // The copy of 10 January is newer than the placement of 1 December, so a missing link
        // keeps its "not in the index" verdict and can count as a loss.
        RowResult r = checkedRow(c.page, c.link, utc(2026, 1, 10), 2025y / 12 / 1);
        // An empty text means no live check was made, which is not the same as a live check that
        // found no link.
        if (!c.live.empty()) r.live = liveSaying(c.live);
        r.link->terms.warrantyUntil = c.until;
        settleRow(r, checked);
        EXPECT_EQ(r.lostInWarranty, c.lost) << c.what;
    }
    // Not yet recrawled is no loss to claim.
    RowResult recent = checkedRow(in, out, utc(2026, 1, 10), 2026y / 1 / 12);
    // The term covers the day of the check, so only the verdict keeps this row from being a loss:
    // the copy of 10 January is older than the placement of the 12th.
    recent.link->terms.warrantyUntil = 2026y / 2 / 1;
    settleRow(recent, checked);
    EXPECT_EQ(recent.linkCheck.text, statusNotRecrawled());
    EXPECT_EQ(recent.lostInWarranty, std::nullopt);
}

TEST(CopyVerdicts, JsonLinesGiveTheCopyAndTermsOnlyWhenKnown) {
    const TimeZone utcZone("UTC");
    // 1765188000 is 2025-12-08 10:00:00 UTC, a week after the placement. The link's absence is
    // thus both a disagreement with the live page and a loss within the warranty.
    RowResult r = checkedRow(statusInIndex(), statusNotInIndex(), 1765188000, 2025y / 12 / 1);
    r.link->terms.warrantyUntil = 2026y / 3 / 1;
    r.link->terms.price = Money{1500.5, "₽"};
    r.link->terms.exchange = "gogetlinks";
    r.live = liveSaying("есть");
    settleRow(r, utc(2025, 12, 28));
    // Parsed back so that types are checked as well as text: the price must be a number and the
    // loss a boolean, while moments are UTC timestamps and terms are plain days.
    const nlohmann::json line = nlohmann::json::parse(jsonlRecord(rowReport(r)));
    EXPECT_EQ(line["copy_date"], "2025-12-08T10:00:00Z");
    EXPECT_EQ(line["modtime"], "2015-09-08T10:30:00Z");
    EXPECT_EQ(line["placed"], "2025-12-01");
    EXPECT_EQ(line["warranty_until"], "2026-03-01");
    EXPECT_EQ(line["price"], 1500.5);
    EXPECT_EQ(line["currency"], "₽");
    EXPECT_EQ(line["exchange"], "gogetlinks");
    EXPECT_EQ(line["mismatch"], "в копии Яндекса ссылки нет");
    EXPECT_EQ(line["lost_in_warranty"], true);
    const ReportRow report = reportRow(r, std::nullopt);
    EXPECT_EQ(report.copy.copyDate, 1765188000);
    EXPECT_EQ(report.mismatch, CopyMismatch::NotInCopy);
    EXPECT_EQ(report.lostInWarranty, true);
    EXPECT_EQ(report.terms.exchange, "gogetlinks");

    // A row without them keeps its shape.
    RowResult plain = checkedRow(statusInIndex(), statusInIndex(), std::nullopt, std::nullopt);
    // checkedRow fills modTime even without a copy date, so the whole copy is cleared. Otherwise
    // "modtime" would still be written.
    plain.pageCheck.queries[0].copy = {};
    settleRow(plain, utc(2025, 12, 28));
    const nlohmann::json bare = nlohmann::json::parse(jsonlRecord(rowReport(plain)));
    // Unknown values must be left out, not written as null: contains is true for a key that holds
    // null.
    for (const char* key : {"copy_date", "modtime", "placed", "warranty_until", "price", "currency",
                            "exchange", "mismatch", "lost_in_warranty"})
        EXPECT_FALSE(bare.contains(key)) << key;
}

TEST(CopyVerdicts, TheHistoryOfTheStepBeforeIsMigratedAndKeepsTermsAndCopy) {
    const TimeZone utcZone("UTC");
    TempDir dir;
    const std::string path = dir.file("history.sqlite3");
    // Makes a database with the tables of schema 6 and one finished check, which has no place for
    // a copy date or terms.
    writeSchemaOf(path, 6, R"sql(
INSERT INTO runs (id, started_at, program, backend, exact, results_file, session)
    VALUES (1, '2025-12-01T09:00:00Z', 'veldorik-check', 'cloud', 1, NULL, 1);
INSERT INTO checks (run_id, checked_at, line, page, anchor, exact, address, page_state,
    page_verdict, link_state, link_verdict, error, live_state, live_verdict, donor, acceptor,
    others)
    VALUES (1, '2025-12-01T09:30:00Z', 2, 'd.ru/p', 'окна', 1, 'd.ru/p/окна', 1,
    'есть в индексе', 1, 'есть в индексе', '', 0, '', 'https://d.ru/p', 'my.ru', '[]');
)sql");
    {
        // Opening the store is what migrates the file. The old check must survive with its
        // verdict, and its new fields must read as empty, not as zero dates.
        HistoryStore store(path);
        EXPECT_EQ(schemaVersion(path), HistoryStore::kSchemaVersion);
        const std::vector<HistoryCheck> old = store.checksOf("d.ru/p", "окна", true, "my.ru");
        ASSERT_EQ(old.size(), 1u);
        EXPECT_EQ(old[0].cells[2], "есть в индексе");
        EXPECT_FALSE(old[0].copy.copyDate);
        EXPECT_FALSE(old[0].terms.placed);
        EXPECT_FALSE(nlohmann::json::parse(historyJsonlRecord(old[0])).contains("copy_date"));

        store.beginRun({"veldorik-check", "cloud", true, {}, false, {}});
        // The copy of 8 December is older than the placement of the 20th, so settling changes the
        // link verdict before the row is kept.
        RowResult r = checkedRow(statusInIndex(), statusNotInIndex(), 1765188000, 2025y / 12 / 20);
        r.link->terms.warrantyUntil = 2026y / 3 / 20;
        r.link->terms.price = Money{700, "$"};
        r.link->terms.exchange = "miralinks";
        settleRow(r, utc(2025, 12, 28));
        // keep returns the check stored before this one for the same link, here the migrated row,
        // so a change can be told across the migration.
        const std::optional<PreviousCheck> previous = store.keep(r, system_clock::now());
        ASSERT_TRUE(previous);
        // Not yet recrawled after "есть в индексе": a change, not a loss.
        EXPECT_EQ(rowChange(*previous, r.cells[1], r.cells[2]), Change::Other);
    }
    // The first store is closed by now, so what follows is read from the file. Opening the
    // migrated file once more must leave both checks intact.
    HistoryStore again(path);
    const std::vector<HistoryCheck> checks = again.checksOf("d.ru/p", "окна", true, "my.ru");
    ASSERT_EQ(checks.size(), 2u);
    const HistoryCheck& now = checks[0];  // newest first
    const HistoryCheck& then = checks[1];
    EXPECT_EQ(then.cells[2], "есть в индексе");
    EXPECT_EQ(now.cells[2], statusNotRecrawled());
    EXPECT_EQ(now.copy.copyDate, 1765188000);
    EXPECT_EQ(now.copy.modTime, utc(2015, 9, 8, 10, 30));
    EXPECT_EQ(now.terms.placed, 2025y / 12 / 20);
    EXPECT_EQ(now.terms.warrantyUntil, 2026y / 3 / 20);
    // Stops the test here if the price was not kept, since the lines below dereference it.
    ASSERT_TRUE(now.terms.price);
    EXPECT_DOUBLE_EQ(now.terms.price->amount, 700);
    EXPECT_EQ(now.terms.price->currency, "$");
    EXPECT_EQ(now.terms.exchange, "miralinks");
    const nlohmann::json line = nlohmann::json::parse(historyJsonlRecord(now));
    EXPECT_EQ(line["copy_date"], "2025-12-08T10:00:00Z");
    EXPECT_EQ(line["placed"], "2025-12-20");
    EXPECT_EQ(reportRow(now).terms.exchange, "miralinks");
}
