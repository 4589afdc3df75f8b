// The monitor's portfolio of tracked links over a real history file: the latest state of each
// link kept as checks are written, and the queries the monitor window makes of it.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "HistoryRows.h"
#include "OldHistory.h"
#include "history/HistoryStore.h"
#include "history/LossRecord.h"
#include "monitor/LinksExport.h"
#include "monitor/TrackedLinks.h"
#include "search/Verdicts.h"
#include "TestSupport.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// A table's finished row: the link's cell (the page is in the index), the live verdict, and a
// failure when `error` is set.
RowResult tableRow(const std::string& page, const std::string& acceptor, const std::string& link,
                   const std::string& live, const std::string& error = {}) {
    // A set `error` takes the place of `link`: the cell becomes "ошибка: " plus the error, so the
    // caller's index verdict is dropped. The callers below pass an empty `live` along with it, as
    // a failed row has no live verdict either.
    RowResult r = indexedRow(page, "слон", error.empty() ? link : "ошибка: " + error, error);
    r.live = liveAnswer(page, live);
    r.link = LineLink{"https://" + page, acceptor, {}};
    return r;
}

// Keeps `rows` as one run on `when`.
void keepRun(HistoryStore& store, const std::vector<RowResult>& rows,
             std::chrono::system_clock::time_point when) {
    // Each call opens a run of its own, so its rows share one run and one check time. Changes
    // between checks are made by calling this again with a later day.
    store.beginRun(checkerRun());
    for (const RowResult& r : rows) store.keep(r, when);
}

std::vector<std::string> donors(const std::vector<TrackedLink>& links) {
    std::vector<std::string> found;
    for (const TrackedLink& l : links) found.push_back(l.shownDonor());
    return found;
}

const std::string& in() { return statusInIndex(); }
const std::string& out() { return statusNotInIndex(); }

}  // namespace

// One row per page, anchor, mode and acceptor, holding the latest check; since when its state
// holds moves only when the verdicts change, and a failure is a state of its own.
TEST(Monitor, LatestStateOfEachLinkIsKeptOnWrite) {
    TempDir dir;
    const std::string path = dir.file("history.sqlite3");
    HistoryStore store(path);
    // Three links on two pages: a.ru stands twice, differing in its acceptor alone, so a key
    // without the acceptor would merge them and total() would give 2.
    keepRun(store, {tableRow("a.ru", "my.ru", in(), "есть"), tableRow("b.ru", "my.ru", in(), "есть"),
                    tableRow("a.ru", "shop.ru", in(), "есть")},
            day(0));
    // Two ways to leave the fine state: b.ru's live verdict turns to "нет ссылки", while the
    // shop.ru link fails its check. The link of a.ru to my.ru repeats its verdicts, so its `since`
    // has to stay at day 0.
    keepRun(store, {tableRow("a.ru", "my.ru", in(), "есть"), tableRow("b.ru", "my.ru", in(), "нет ссылки"),
                    tableRow("a.ru", "shop.ru", in(), "", "HTTP 503")},
            day(7));
    // b.ru was lost already, but its index verdict changes now too, so `since` moves on to day 14
    // though the kind stays Lost. The shop.ru link is left out, so its latest check remains that
    // of day 7.
    keepRun(store, {tableRow("a.ru", "my.ru", in(), "есть"), tableRow("b.ru", "my.ru", out(), "нет ссылки")},
            day(14));

    // Opened by path beside the store that is still open, so it sees what keep() has put into the
    // file and not anything the store holds in memory.
    TrackedLinks links(path, true);
    EXPECT_EQ(links.total(), 3u);
    LinkFilter byAcceptor;
    byAcceptor.sorted = true;
    byAcceptor.sort = LinkColumn::Acceptor;
    const auto rows = links.rows(byAcceptor, 0, 10);
    ASSERT_EQ(rows.size(), 3u);
    const struct {
        const char* donor;
        const char* acceptor;
        LinkKind kind;
        const char* since;
        const char* checked;
    } expected[] = {
        {"https://a.ru", "my.ru", LinkKind::Fine, "2026-12-01T09:30:00Z", "2026-12-15T09:30:00Z"},
        {"https://b.ru", "my.ru", LinkKind::Lost, "2026-12-15T09:30:00Z", "2026-12-15T09:30:00Z"},
        {"https://a.ru", "shop.ru", LinkKind::Failing, "2026-12-08T09:30:00Z",
         "2026-12-08T09:30:00Z"},
    };
    // The size asserted above keeps `i` within `expected`, which has three entries too.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(rows[i].shownDonor(), expected[i].donor);
        EXPECT_EQ(rows[i].acceptor, expected[i].acceptor);
        EXPECT_EQ(rows[i].kind, expected[i].kind);
        EXPECT_EQ(rows[i].since, expected[i].since);
        EXPECT_EQ(rows[i].checkedAt, expected[i].checked);
    }
    // Verdicts go by place: 0 is the page's index cell, 1 the link's, 2 the live check's.
    EXPECT_EQ(rows[1].verdicts[1], out());
    EXPECT_EQ(rows[1].verdicts[2], "нет ссылки");

    // The checks of one link come oldest first: b.ru is fine on day 0, loses its live link on day
    // 7 and its index verdict on day 14.
    const auto timeline = links.checksOf(rows[1].id);
    ASSERT_EQ(timeline.size(), 3u);
    EXPECT_EQ(timeline[0].kind, LinkKind::Fine);
    EXPECT_EQ(timeline[1].kind, LinkKind::Lost);
    EXPECT_EQ(timeline[2].verdicts[1], out());
    EXPECT_EQ(links.checksOf(rows[2].id).back().kind, LinkKind::Failing);

    const auto acceptors = links.acceptors();
    ASSERT_EQ(acceptors.size(), 2u);
    EXPECT_EQ(acceptors[0].acceptor, "my.ru");
    EXPECT_EQ(acceptors[0].fine, 1u);
    EXPECT_EQ(acceptors[0].lost, 1u);
    EXPECT_EQ(acceptors[1].failing, 1u);
    // One entry a day on which my.ru was checked. On the 8th it counts 2 links with b.ru lost; the
    // failed shop.ru check of the same day belongs to another acceptor and is not among them.
    const auto days = links.acceptorDays("my.ru");
    ASSERT_EQ(days.size(), 3u);
    EXPECT_EQ(days[1].day, "2026-12-08");
    EXPECT_EQ(days[1].counted, 2u);
    EXPECT_EQ(days[1].lost, 1u);
}

// Filters by a column's text (its LIKE signs taken as text), by quick filter and acceptor,
// sorts by any column both ways, counts what it keeps and reads it in blocks.
TEST(Monitor, FiltersSortsAndReadsInBlocks) {
    TempDir dir;
    const std::string path = dir.file("history.sqlite3");
    {
        HistoryStore store(path);
        // old.ru is checked in this run alone, which makes it the stale one later. b.ru starts
        // fine, so that the next run has something to lose.
        keepRun(store, {tableRow("old.ru", "my.ru", in(), "есть"), tableRow("b.ru", "my.ru", in(), "есть")},
                day(0));
        // b.ru goes from found to missing and so opens a loss. e.ru is out of the index at its
        // first check: its state is Lost, but with no better check before it no loss is recorded.
        // c_d.ru and cxd.ru differ in the one character that LIKE would take as a wildcard.
        keepRun(store, {tableRow("b.ru", "my.ru", in(), "нет ссылки"),
                        tableRow("c_d.ru", "shop.ru", in(), "есть"),
                        tableRow("cxd.ru", "shop.ru", in(), "", "HTTP 503"),
                        tableRow("e.ru", "shop.ru", out(), "есть")},
                day(20));
    }
    TrackedLinks links(path, false);
    const auto found = [&](const LinkFilter& f) { return donors(links.rows(f, 0, 100)); };

    LinkFilter f;
    f.text[static_cast<std::size_t>(LinkColumn::Donor)] = "c_d";
    EXPECT_EQ(found(f), std::vector<std::string>{"https://c_d.ru"}) << "_ is no wildcard";
    EXPECT_EQ(links.count(f), 1u);

    const struct {
        QuickFilter quick;
        std::vector<std::string> donors;
    } quick[] = {
        {QuickFilter::Lost, {"https://b.ru", "https://e.ru"}},
        {QuickFilter::OpenLosses, {"https://b.ru"}},
        {QuickFilter::Failing, {"https://cxd.ru"}},
        {QuickFilter::Stale, {"https://old.ru"}},
    };
    // The same day and limit are set for every quick filter, but they matter to Stale: ten days
    // before the 22nd is the 12th, old.ru was last checked on the 1st and the others on the 21st.
    for (const auto& q : quick) {
        LinkFilter g;
        g.quick = q.quick;
        g.staleDays = 10;
        g.now = "2026-12-22T00:00:00Z";
        EXPECT_EQ(found(g), q.donors) << static_cast<int>(q.quick);
        // count() has to agree with rows() under the same filter, or a window sized by the count
        // would show missing or blank rows.
        EXPECT_EQ(links.count(g), q.donors.size());
    }
    {
        // Marked dealt with, a loss leaves the open losses and keeps its note; still lost.
        HistoryStore store(path);
        // The loss is dealt with through a second store on the same file while `links` stays open;
        // the queries after it must see the change without reopening.
        const auto open = store.losses().open();
        ASSERT_EQ(open.size(), 1u);
        store.losses().markDealt({open[0].id}, "написал владельцу", day(21));
    }
    LinkFilter openLosses;
    openLosses.quick = QuickFilter::OpenLosses;
    EXPECT_EQ(links.count(openLosses), 0u);
    LinkFilter lost;
    lost.quick = QuickFilter::Lost;
    // Both links are still Lost by state. The first is b.ru with its loss dealt with; the second
    // is e.ru, which has no loss and hence no note or date.
    const auto dealt = links.rows(lost, 0, 10);
    ASSERT_EQ(dealt.size(), 2u);
    EXPECT_EQ(dealt[0].dealtNote, "написал владельцу");
    EXPECT_TRUE(dealt[0].dealtAt);
    EXPECT_FALSE(dealt[1].dealtAt);
    LinkFilter byNote;
    byNote.text[static_cast<std::size_t>(LinkColumn::Note)] = "владельцу";
    EXPECT_EQ(found(byNote), std::vector<std::string>{"https://b.ru"});

    LinkFilter shop;
    // The acceptor and the quick filter apply together: b.ru is lost as well, but belongs to
    // my.ru.
    shop.acceptor = "shop.ru";
    shop.quick = QuickFilter::Lost;
    EXPECT_EQ(found(shop), std::vector<std::string>{"https://e.ru"});

    LinkFilter byDate;
    byDate.sorted = true;
    byDate.sort = LinkColumn::Checked;
    // Four of the five links share the check time of day 20, so the place of old.ru at the end is
    // the one the dates settle.
    byDate.descending = true;
    const auto newest = found(byDate);
    ASSERT_EQ(newest.size(), 5u);
    EXPECT_EQ(newest.back(), "https://old.ru");
    LinkFilter byLive;
    byLive.sorted = true;
    byLive.sort = LinkColumn::Live;
    EXPECT_EQ(found(byLive).front(), "https://cxd.ru") << "an empty live cell sorts first";

    std::vector<std::string> blocks;
    // Offsets 0, 2 and 4 give 2, 2 and 1 rows. Joined they equal one whole read only if the order
    // is the same from query to query; otherwise a link could come twice or be skipped at a
    // block's edge.
    for (std::size_t offset = 0; offset < 5; offset += 2)
        for (const std::string& d : donors(links.rows({}, offset, 2))) blocks.push_back(d);
    EXPECT_EQ(blocks, found({}));

    // Archived links leave the counts and the rows until brought back.
    const auto all = links.rows({}, 0, 100);
    // In the default order these two are old.ru and b.ru, the only links of my.ru, so that
    // acceptor drops out of acceptors() and 3 of 5 links remain.
    links.setArchived({all[0].id, all[1].id}, true);
    EXPECT_EQ(links.total(), 3u);
    LinkFilter archived;
    archived.quick = QuickFilter::Archived;
    EXPECT_EQ(found(archived), (std::vector<std::string>{"https://old.ru", "https://b.ru"}));
    EXPECT_EQ(links.acceptors()[0].acceptor, "shop.ru") << "my.ru has no link left in sight";
    {
        HistoryStore store(path);
        // The check updates the row of an archived link: its state turns to Fine and its loss
        // goes, while the archived flag must survive the write.
        keepRun(store, {tableRow("b.ru", "my.ru", in(), "есть")}, day(21));
    }
    EXPECT_TRUE(links.link(all[1].id)->archived) << "a new check keeps the user's archive";
    EXPECT_EQ(links.link(all[1].id)->kind, LinkKind::Fine);
    EXPECT_FALSE(links.link(all[1].id)->loss) << "the loss is back";
    links.setArchived({all[0].id}, false);
    // Only old.ru is brought back, so the total is 3 + 1; b.ru stays archived.
    EXPECT_EQ(links.total(), 4u);
}

// A column's text filter ignores case in every script, as users type it: SQLite's LIKE alone
// folds ASCII letters only, so "СЛОН" would miss "слон".
TEST(Monitor, TextFiltersIgnoreCaseInCyrillicToo) {
    TempDir dir;
    const std::string path = dir.file("history.sqlite3");
    {
        HistoryStore store(path);
        RowResult elephant = tableRow("слон.рф", "my.ru", in(), "есть");
        RowResult whale = tableRow("Кит.РФ", "Shop.ru", in(), "нет ссылки");
        // tableRow() gives every row the anchor "слон", so this one is replaced to let the anchor
        // cases tell the two links apart.
        whale.anchor = "КИТ Ёжик";
        keepRun(store, {elephant, whale}, day(0));
    }
    TrackedLinks links(path, true);
    const struct {
        LinkColumn column;
        std::string text;
        std::vector<std::string> donors;
    } cases[] = {
        {LinkColumn::Donor, "СЛОН", {"https://слон.рф"}},
        {LinkColumn::Donor, "кит.рф", {"https://Кит.РФ"}},
        {LinkColumn::Anchor, "ёжик", {"https://Кит.РФ"}},
        {LinkColumn::Anchor, "СлОн", {"https://слон.рф"}},
        {LinkColumn::Acceptor, "SHOP", {"https://Кит.РФ"}},
        {LinkColumn::Live, "НЕТ", {"https://Кит.РФ"}},
    };
    // Capitals stand now in the typed text, now in the stored one, so both sides have to be
    // folded. "Ё" is a case of its own: it lies outside the run А to Я in Unicode, and a fold by
    // one fixed offset over that run would miss it.
    for (const auto& c : cases) {
        LinkFilter f;
        f.text[static_cast<std::size_t>(c.column)] = c.text;
        EXPECT_EQ(donors(links.rows(f, 0, 10)), c.donors) << c.text;
        EXPECT_EQ(links.count(f), c.donors.size()) << c.text;
    }
}

// A history of the version before holds checks: the migration makes a link of each key with its
// latest check and since when its verdicts have held, and clearing the history empties it too.
TEST(Monitor, OlderHistoryGetsItsTrackedLinks) {
    TempDir dir;
    const std::string path = dir.file("history.sqlite3");
    // Three checks with an empty acceptor form one link and the fourth, with my.ru, another. The
    // first link's index verdict changes at the second check and holds at the third, so `since`
    // must be the 8th and not the latest check's 15th.
    writeSchemaOf(path, 8, R"sql(
INSERT INTO runs (id, started_at, program, backend, exact, results_file, session)
    VALUES (1, '2026-12-01T09:00:00Z', 'veldorik-check', 'html', 1, NULL, 1);
INSERT INTO checks (run_id, checked_at, line, page, anchor, exact, address, page_state,
    page_verdict, link_state, link_verdict, error, live_state, live_verdict, acceptor) VALUES
    (1, '2026-12-01T09:30:00Z', 1, 'a.ru', 'слон', 1, 'a', 1, 'есть в индексе', 1, 'есть в индексе', '', 1, 'есть', ''),
    (1, '2026-12-08T09:30:00Z', 1, 'a.ru', 'слон', 1, 'a', 1, 'есть в индексе', 1, 'нет в индексе', '', 1, 'есть', ''),
    (1, '2026-12-15T09:30:00Z', 1, 'a.ru', 'слон', 1, 'a', 1, 'есть в индексе', 1, 'нет в индексе', '', 1, 'есть', ''),
    (1, '2026-12-15T09:30:00Z', 1, 'a.ru', 'слон', 1, 'a', 1, 'есть в индексе', 1, 'есть в индексе', '', 0, '', 'my.ru');
)sql");
    // Opening the store is what brings the file up to the current schema, so it comes before
    // TrackedLinks reads the links.
    HistoryStore store(path);
    EXPECT_EQ(schemaVersion(path), HistoryStore::kSchemaVersion);
    TrackedLinks links(path, true);
    LinkFilter f;
    f.sorted = true;
    // An empty acceptor sorts before "my.ru", which fixes rows[0] as the link with three checks.
    f.sort = LinkColumn::Acceptor;
    const auto rows = links.rows(f, 0, 10);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].acceptor, "");
    EXPECT_EQ(rows[0].kind, LinkKind::Lost);
    EXPECT_EQ(rows[0].since, "2026-12-08T09:30:00Z");
    EXPECT_EQ(rows[0].checkedAt, "2026-12-15T09:30:00Z");
    EXPECT_EQ(rows[0].lastCheck, 3);
    EXPECT_EQ(rows[1].kind, LinkKind::Fine);
    EXPECT_EQ(links.checksOf(rows[0].id).size(), 3u);

    store.clear();
    EXPECT_EQ(links.total(), 0u);
}

// The links written out as CSV: the checker's separator, a header, each field quoted, a cell
// shaped like a formula made text; an unwritable place is told and leaves nothing behind.
TEST(Monitor, LinksAreWrittenAsCsv) {
    TempDir dir;
    TrackedLink link;
    link.page = "a.ru/x";
    link.donor = "https://a.ru/x";
    link.acceptor = "my.ru";
    // Two rules meet in this cell: the leading "=" gets an apostrophe before it so that a
    // spreadsheet reads text, and the inner quotes are doubled, giving '=HYPERLINK(""evil"").
    link.anchor = "=HYPERLINK(\"evil\")";
    link.verdicts = {statusInIndex(), statusNotInIndex(), "нет ссылки"};
    link.kind = LinkKind::Lost;
    link.since = "2026-12-08T09:30:00Z";
    link.checkedAt = "2026-12-15T09:30:00Z";
    link.dealtAt = "2026-12-16T10:00:00Z";
    // Holds the separator itself and quotes: the field's own quoting keeps the semicolon from
    // starting a new column.
    link.dealtNote = "написал; \"владельцу\"";
    link.price = "700";
    link.currency = "$";
    link.placed = "2026-11-01";
    link.warrantyUntil = "2027-02-01";
    link.exchange = "miralinks";
    const std::string path = dir.file("links.csv");
    // The result is empty on success and holds the failure's message otherwise.
    ASSERT_FALSE(writeLinksCsv(path, {link}));
    EXPECT_EQ(readFile(path),
              "\"Донор\";\"Страница\";\"Акцептор\";\"Анкор\";\"Страница в Яше\";\"Ссылка в Яше\";"
              "\"На странице\";\"Состояние\";\"С\";\"Проверена\";\"Цена\";\"Валюта\";\"Размещена\";"
              "\"Гарантия до\";\"Биржа\";\"Разобрано\";\"Заметка\"\r\n"
              "\"https://a.ru/x\";\"a.ru/x\";\"my.ru\";\"'=HYPERLINK(\"\"evil\"\")\";"
              "\"есть в индексе\";\"нет в индексе\";\"нет ссылки\";\"потеряна\";"
              "\"2026-12-08T09:30:00Z\";\"2026-12-15T09:30:00Z\";\"700\";\"$\";\"2026-11-01\";"
              "\"2027-02-01\";\"miralinks\";\"2026-12-16T10:00:00Z\";"
              "\"написал; \"\"владельцу\"\"\"\r\n");

    // The folder does not exist, so the file cannot be opened; the message must name the path, and
    // the writer must not create the folder on its way.
    const auto failure = writeLinksCsv(dir.file("missing/links.csv"), {link});
    ASSERT_TRUE(failure);
    EXPECT_NE(messageText(*failure, Language::Russian).find("missing/links.csv"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

// The table's terms of a link (price, placement, warranty, exchange) come with its latest
// check: shown, filtered by text and by "under warranty", and sorted by price as a number.
TEST(Monitor, TheTermsOfTheLatestCheck) {
    using std::chrono::operator""y;
    TempDir dir;
    const std::string path = dir.file("history.sqlite3");
    {
        HistoryStore store(path);
        RowResult cheap = tableRow("a.ru", "my.ru", in(), "есть");
        cheap.link->terms.placed = 2026y / 11 / 1;
        cheap.link->terms.warrantyUntil = 2027y / 1 / 31;
        cheap.link->terms.price = Money{90, "₽"};
        cheap.link->terms.exchange = "miralinks";
        // Only a price here and no terms at all for c.ru, so absent terms are covered too: they
        // read back as empty text.
        RowResult dear = tableRow("b.ru", "my.ru", in(), "есть");
        dear.link->terms.price = Money{700, "₽"};
        keepRun(store, {cheap, dear, tableRow("c.ru", "my.ru", in(), "есть")}, day(0));
    }
    TrackedLinks links(path, true);
    // Unsorted, the links come in the order they were kept: a.ru, b.ru, c.ru.
    const auto all = links.rows({}, 0, 10);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].placed, "2026-11-01");
    EXPECT_EQ(all[0].warrantyUntil, "2027-01-31");
    EXPECT_EQ(all[0].price, "90");
    EXPECT_EQ(all[0].currency, "₽");
    EXPECT_EQ(all[0].exchange, "miralinks");
    EXPECT_EQ(all[2].price, "");

    const struct {
        QuickFilter quick;
        const char* now;
        std::vector<std::string> donors;
    } warranty[] = {
        {QuickFilter::Warranty, "2027-01-31T20:00:00Z", {"https://a.ru"}},
        {QuickFilter::Warranty, "2027-02-01T00:00:00Z", {}},
    };
    // The last day of the warranty counts in full: with an end on January 31 the link is still
    // covered at 20:00 that day and no longer at midnight after it. Links without an end date
    // match neither time.
    for (const auto& w : warranty) {
        LinkFilter f;
        f.quick = w.quick;
        f.now = w.now;
        EXPECT_EQ(donors(links.rows(f, 0, 10)), w.donors) << w.now;
        EXPECT_EQ(links.count(f), w.donors.size()) << w.now;
    }
    LinkFilter exchange;
    exchange.text[static_cast<std::size_t>(LinkColumn::Exchange)] = "mira";
    EXPECT_EQ(links.count(exchange), 1u);
    LinkFilter byPrice;
    byPrice.sorted = true;
    byPrice.sort = LinkColumn::Price;
    byPrice.descending = true;
    // Compared as text "90" would stand above "700". The link without a price comes last in
    // descending order.
    EXPECT_EQ(donors(links.rows(byPrice, 0, 10)),
              (std::vector<std::string>{"https://b.ru", "https://a.ru", "https://c.ru"}))
        << "700 before 90, as numbers";
}
