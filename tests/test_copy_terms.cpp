// Yandex's copy date read from the answers' documents, and a table's terms of a link (placement,
// warranty, price, exchange) read from its cells and columns.
#include <gtest/gtest.h>

#include <ctime>

#include "SearchApiServer.h"
#include "TestSupport.h"
#include "api/SearchAnswer.h"
#include "html/SavedCopyScan.h"
#include "table/CellValues.h"
#include "table/ColumnKinds.h"
#include "table/LinkTable.h"

using namespace veldorik;
using namespace veldorik::test;
using namespace std::chrono;

namespace {

// Goes through sys_days, which counts in UTC, so the expected values don't shift with the time
// zone of the machine running the tests.
std::time_t utc(int y, unsigned m, unsigned d, int hour = 0, int minute = 0) {
    return system_clock::to_time_t(sys_days{year(y) / month(m) / day(d)} + hours(hour) +
                                   minutes(minute));
}

}  // namespace

TEST(CopyDates, TheSavedCopysLaIsTheCopyAndModtimeStaysApart) {
    const struct {
        const char* url;
        // An empty optional means the address gives no copy date. A missing la=, an empty one and
        // one that is not a number must all end there, never as time zero.
        std::optional<std::time_t> la;
    } cases[] = {
        // As the live service wrote it in June 2026.
        {"https://yandexwebcache.net/yandbtm?fmode=inject&tm=1781174334&la=1780790400&text=x"
         "&url=https%3A%2F%2Fa.ru%2F&sign=9c1f&keyno=0",
         1780790400},
        {"https://yandexwebcache.net/yandbtm?la=1780790400", 1780790400},
        {"https://yandexwebcache.net/yandbtm?fmode=inject&url=x", std::nullopt},
        {"https://yandexwebcache.net/yandbtm?fmode=inject&la=&url=x", std::nullopt},
        {"https://yandexwebcache.net/yandbtm?fmode=inject&la=soon&url=x", std::nullopt},
        {"https://yandexwebcache.net/yandbtm?xla=1780790400", std::nullopt},  // another field
        {"https://yandexwebcache.net/la=1780790400", std::nullopt},           // not in the query
        {"", std::nullopt},
    };
    // Whole optionals are compared, so a date found where none is expected fails just as a wrong
    // date does. The address is printed to tell which case broke.
    for (const auto& c : cases) EXPECT_EQ(savedCopyTime(c.url), c.la) << c.url;
    EXPECT_EQ(searchTime("20150908T103000"), utc(2015, 9, 8, 10, 30));
    EXPECT_EQ(searchTime(" 20150908T103000\n"), utc(2015, 9, 8, 10, 30));
    EXPECT_EQ(searchTime("2015-09-08"), std::nullopt);
    // Month 13 must be refused, not rolled over into January 2016.
    EXPECT_EQ(searchTime("20151308T103000"), std::nullopt);

    // Each document its own copy: the page's is not its neighbour's, and its modtime, years
    // older, is no copy date.
    const SearchAnswer a =
        readSearchXml(liveDocument({{"https://other.example/", 0, kCopiedAt - 86400},
                                    {"https://a.ru/", 0, kCopiedAt},
                                    {"https://b.ru/", 0}}));
    // One entry per document, in document order, even for the one without a saved copy. The size
    // is asserted because the lines below index into the vector.
    ASSERT_EQ(a.copies.size(), 3u);
    // The neighbour's copy is exactly one day (86400 s) older, so a date taken from the wrong
    // document shows up as a wrong value.
    EXPECT_EQ(a.copies[0].copyDate, kCopiedAt - 86400);
    EXPECT_EQ(a.copies[1].copyDate, kCopiedAt);
    EXPECT_EQ(a.copies[1].modTime, utc(2015, 9, 8, 10, 30));
    EXPECT_EQ(a.copies[2].copyDate, std::nullopt);
    // A document without a copy date still has its modtime, and that modtime must not be used to
    // fill the gap in copyDate.
    EXPECT_EQ(a.copies[2].modTime, utc(2026, 1, 1));
}

// A result page links to the saved copies of its documents; the newest one's la= is taken,
// however the page comes in pieces.
TEST(CopyDates, AResultPagesSavedCopiesAreReadAsTheyStreamIn) {
    // Two real links differ in form: the first has its ampersands escaped as &amp; and a full
    // address, the second has bare ampersands, single quotes and no scheme. The second's la= is a
    // day older, so the first must win. The two 1999999999 values are decoys, one in plain text
    // outside a link and one under xla=. Both are later than the real dates, so taking either by
    // mistake would change the newest.
    const std::string page =
        "<li><a href=\"https://d.ru/p\">d.ru</a> <a href=\"https://yandex.ru/yandbtm?"
        "fmode=inject&amp;tm=1765620000&amp;la=1765188000&amp;text=x&amp;url=https%3A//d.ru/p"
        "\">Сохранённая копия</a></li><li><a href='//yandexwebcache.net/yandbtm?la=1765101600"
        "&tm=1'>копия</a> yandex yandbtm la=1999999999 <a href=\"/yandbtm?xla=1999999999\">"
        "</a></li>";
    // Tries each piece length from one byte up to the whole page, so an address, an entity or the
    // number itself gets cut at many different places. A scan that forgot its state between feeds
    // would fail at some length. Each length needs a new SavedCopyScan, as a scan carries over
    // what it has read.
    for (std::size_t piece = 1; piece <= page.size(); ++piece) {
        SavedCopyScan scan;
        for (std::size_t at = 0; at < page.size(); at += piece)
            scan.feed(page.data() + at, std::min(piece, page.size() - at));
        ASSERT_EQ(scan.newest(), std::optional<std::time_t>(1765188000)) << piece;
    }
    // The word yandex and an la= value are not enough by themselves: with no link around them
    // newest() stays empty.
    SavedCopyScan none;
    const std::string plain = "<p>yandex: нет копии, la=1765188000</p>";
    none.feed(plain.data(), plain.size());
    EXPECT_FALSE(none.newest());
}

TEST(CellValues, DatesAsTablesWriteThem) {
    const year_month_day dec20 = 2026y / 12 / 20;
    const struct {
        const char* cell;
        std::optional<year_month_day> date;
    } cases[] = {
        {"20.12.2026", dec20},
        {"2026-12-20", dec20},
        {"20/12/2026", dec20},  // day first
        {"20-12-2026", dec20},
        {"20.12.26", dec20},
        {" 20.12.2026 14:30 ", dec20},
        {"2026-12-20T14:30:00Z", dec20},
        {"2026-12-20 14:30:00", dec20},
        {"46376", dec20},  // a spreadsheet's date serial
        {"46376.5", dec20},
        {"05.01.2027", 2027y / 1 / 5},
        {"31.02.2026", std::nullopt},
        {"12/31/2026", std::nullopt},  // month first is no date here
        {"2026-12", std::nullopt},
        {"вчера", std::nullopt},
        {"30", std::nullopt},  // no serial: a length, not a date
        {"20.12.2026 утром", std::nullopt},
        {"", std::nullopt},
    };
    // The serials count days from 1899-12-30: 46023 is 1 January 2026, and 353 days on, 46376 is
    // 20 December. The half in 46376.5 is noon and is dropped, like the written times of day in
    // the other cells.
    for (const auto& c : cases) EXPECT_EQ(readDateCell(c.cell), c.date) << c.cell;
}

TEST(CellValues, AWarrantyIsADateOrALengthFromThePlacement) {
    // The 31st is picked so that month arithmetic shows. Three months on would be 31 April and
    // must become 30 April, while 30 days are counted one by one past the 28 days of February to 2
    // March.
    const year_month_day placed = 2026y / 1 / 31;
    const struct {
        const char* cell;
        // Kept apart from the date because a cell can be understood and still give no date, as the
        // check after the loop shows. In this table the unreadable cells are a word, a zero length
        // and an unknown unit.
        bool readable;
        std::optional<year_month_day> until;
    } cases[] = {
        {"30", true, 2026y / 3 / 2},
        {"90 дней", true, 2026y / 5 / 1},
        {"14 дн.", true, 2026y / 2 / 14},
        {"2 недели", true, 2026y / 2 / 14},
        {"3 мес", true, 2026y / 4 / 30},
        {"1 мес.", true, 2026y / 2 / 28},  // the last day of a shorter month
        {"12 months", true, 2027y / 1 / 31},
        {"1 год", true, 2027y / 1 / 31},
        {"30 Days", true, 2026y / 3 / 2},
        {"31.12.2026", true, 2026y / 12 / 31},
        {"46387", true, 2026y / 12 / 31},
        {"навсегда", false, std::nullopt},
        {"0", false, std::nullopt},
        {"3 века", false, std::nullopt},
    };
    // A bare number is read by its size: 30 is a length in days from the placement, while 46387 is
    // a date serial, 31 December 2026, which ignores the placement.
    for (const auto& c : cases) {
        const WarrantyCell got = readWarrantyCell(c.cell, placed);
        EXPECT_EQ(got.readable, c.readable) << c.cell;
        EXPECT_EQ(got.until, c.until) << c.cell;
    }
    // A length without a placement is read, and gives no date.
    const WarrantyCell unplaced = readWarrantyCell("30", std::nullopt);
    EXPECT_TRUE(unplaced.readable);
    EXPECT_FALSE(unplaced.until);
}

TEST(CellValues, PricesWithACommaOrAPointAndTheirCurrency) {
    // A lone comma before the last digits is the decimal mark (1 500,50 is 1500.5), but with a
    // point after it the comma parts the thousands (1,500.25 is 1500.25). An amount without a
    // currency counts as roubles. A negative amount, a sign without digits and a trailing comma
    // are refused whole.
    const struct {
        const char* cell;
        std::optional<double> amount;
        const char* currency;
    } cases[] = {
        {"1500", 1500, "₽"},
        {"1 500,50", 1500.5, "₽"},
        {"1\u00a0500,50 ₽", 1500.5, "₽"},  // a no-break space between the thousands
        {"1500.5 ₽", 1500.5, "₽"},
        {"500 руб.", 500, "₽"},
        {"500руб", 500, "₽"},
        {"500 р.", 500, "₽"},
        {"1,500.25", 1500.25, "₽"},
        {"$20", 20, "$"},
        {"20 USD", 20, "$"},
        {"€15,5", 15.5, "€"},
        {"дорого", std::nullopt, ""},
        {"-300", std::nullopt, ""},
        {"₽", std::nullopt, ""},
        {"12,", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        const std::optional<Money> got = readMoneyCell(c.cell);
        // Must stop the test on a mismatch: past the next line both optionals are dereferenced,
        // and c.amount is known to be set only because it agrees with got.
        ASSERT_EQ(got.has_value(), c.amount.has_value()) << c.cell;
        if (!got) continue;
        EXPECT_DOUBLE_EQ(got->amount, *c.amount) << c.cell;
        EXPECT_EQ(got->currency, c.currency) << c.cell;
    }
}

TEST(ColumnKinds, ChoicesAreParsedAndOutweighTheKnownNames) {
    const auto choice = parseColumnChoice("donor= URL статьи ");
    // Asserted first, since std::get on the other alternative, the error text, would throw.
    ASSERT_TRUE(std::holds_alternative<ColumnChoice>(choice));
    EXPECT_EQ(std::get<ColumnChoice>(choice).kind, ColumnKind::Donor);
    EXPECT_EQ(std::get<ColumnChoice>(choice).header, "URL статьи");
    // In turn: no equals sign, an unknown kind, an empty header, an empty kind.
    for (const char* bad : {"donor", "dnor=URL", "price=", "=Цена"})
        EXPECT_TRUE(std::holds_alternative<std::string>(parseColumnChoice(bad))) << bad;

    const std::vector<std::string> headers = {"Донор", "Анкор",       "Дата",  "Размещена",
                                              "ЦЕНА",  "Гарантия до", "Биржа", "Сумма"};
    std::optional<ColumnChoice> missing;
    // The indexes 0 and 1 are those of "Донор" and "Анкор", the columns that are not terms. The
    // results are positions in headers, counted from zero.
    TermColumns found = findTermColumns(headers, {}, {0, 1}, missing);
    EXPECT_FALSE(missing);
    EXPECT_EQ(found.placed, 3u);  // "Размещена" comes before "Дата" among the names
    // "ЦЕНА" is found whatever its case, and comes before "Сумма" while nothing is chosen.
    EXPECT_EQ(found.price, 4u);
    EXPECT_EQ(found.warranty, 5u);
    EXPECT_EQ(found.exchange, 6u);
    // The choice "сумма" also matches without regard to case, and moves the price from column 4 to
    // column 7 although "ЦЕНА" is still there.
    found = findTermColumns(headers, {{ColumnKind::Price, "сумма"}, {ColumnKind::Placed, "Дата"}},
                            {0, 1}, missing);
    EXPECT_FALSE(missing);
    EXPECT_EQ(found.placed, 2u);
    EXPECT_EQ(found.price, 7u);
    // A chosen header that is absent is reported through missing, even though "Гарантия до" would
    // have been found by its known name.
    findTermColumns(headers, {{ColumnKind::Warranty, "Срок"}}, {0, 1}, missing);
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->header, "Срок");
}

TEST(ColumnKinds, ATableReadsItsTermsAndTellsTheCellsItCannotRead) {
    TempDir dir;
    writeFile(dir.file("t.csv"),
              "URL статьи;Анкор;Дата размещения;Гарантия;Цена;Биржа\n"
              "https://d.ru/p;окна;20.12.2026;3 мес;1 500,50 руб.;gogetlinks\n"
              "https://e.ru/q;двери;вчера;30;дорого;miralinks\n");
    std::vector<Message> warnings;
    TableOptions options;
    // The lambda holds a reference to warnings, so the vector has to outlive the table opened with
    // these options.
    options.warn = [&](const Message& m) { warnings.push_back(m); };
    // Without the donor column's name the table is refused, as before.
    EXPECT_TRUE(std::holds_alternative<Message>(LinkTable::open(dir.file("t.csv"), options)));
    options.columns = {{ColumnKind::Donor, "URL статьи"}};
    auto opened = LinkTable::open(dir.file("t.csv"), options);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<LinkTable>>(opened));
    // Refers to the table owned by opened, so it dangles once opened is assigned again further
    // down. Nothing may use table after that.
    LinkTable& table = *std::get<std::unique_ptr<LinkTable>>(opened);
    // The columns of terms still go through as the table's other columns.
    EXPECT_EQ(table.columns().otherHeaders(),
              (std::vector<std::string>{"Дата размещения", "Гарантия", "Цена", "Биржа"}));
    // The same row object is filled twice, so the empty terms expected of the second row also
    // prove that the first row's values don't linger.
    TableRow row;
    ASSERT_TRUE(table.next(row));
    EXPECT_EQ(row.donor, "https://d.ru/p");
    // The cell passes through as written, while the same cell is parsed into terms.price.
    EXPECT_EQ(row.others[2], "1 500,50 руб.");
    EXPECT_EQ(row.terms.placed, 2026y / 12 / 20);
    // Three months from the row's own placement, 20 December 2026, end on 20 March 2027.
    EXPECT_EQ(row.terms.warrantyUntil, 2027y / 3 / 20);
    ASSERT_TRUE(row.terms.price);
    EXPECT_DOUBLE_EQ(row.terms.price->amount, 1500.5);
    EXPECT_EQ(row.terms.exchange, "gogetlinks");
    EXPECT_TRUE(warnings.empty());
    ASSERT_TRUE(table.next(row));
    EXPECT_FALSE(row.terms.placed);
    EXPECT_FALSE(row.terms.warrantyUntil);  // 30 days from no placement
    EXPECT_FALSE(row.terms.price);
    // Two warnings, not three: "вчера" and "дорого" can't be read, but the warranty "30" can, and
    // only lacks a placement to count from.
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(messageText(warnings[0], Language::English),
              dir.file("t.csv") +
                  " row 3: \"вчера\" in column \"Дата размещения\" cannot be read; the row goes "
                  "on without it.");
    EXPECT_EQ(messageText(warnings[1], Language::Russian),
              dir.file("t.csv") +
                  ", строка 3: «дорого» в столбце «Цена» не читается; строка проверяется без "
                  "этого значения.");

    // The donor choice stays in the list, so the refusal can come only from the exchange. "Биржа"
    // was recognised by name before, yet it doesn't stand in for a chosen header that is absent.
    options.columns.push_back({ColumnKind::Exchange, "Площадка"});
    opened = LinkTable::open(dir.file("t.csv"), options);
    ASSERT_TRUE(std::holds_alternative<Message>(opened));
    EXPECT_EQ(messageText(std::get<Message>(opened), Language::English),
              dir.file("t.csv") +
                  " has no column \"Площадка\" (--column exchange=\"Площадка\"). Its headers: "
                  "\"URL статьи\", \"Анкор\", \"Дата размещения\", \"Гарантия\", \"Цена\", "
                  "\"Биржа\".");
}

// The header row is told as read, each header trimmed, before its columns are looked for: a
// table refused for want of a donors' column still names its headers (the window offers them to
// choose from), and a table with no header row tells none.
TEST(LinkTable, TheHeaderRowIsToldBeforeItsColumnsAreLookedFor) {
    TempDir dir;
    const struct Case {
        const char* text;
        bool opens;
        // One inner vector per call of the callback, so this checks how many times the headers
        // were told as well as what they were. An empty header keeps its place, which keeps the
        // later ones at their column positions.
        std::vector<std::vector<std::string>> told;
    } cases[] = {
        {" URL статьи ;Анкор;;Цена\nhttps://d.ru/p;окна;;1\n",
         false,
         {{"URL статьи", "Анкор", "", "Цена"}}},
        {"Донор;Анкор\nd.ru;окна\n", true, {{"Донор", "Анкор"}}},
        {"\n\n", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        writeFile(dir.file("t.csv"), c.text);
        std::vector<std::vector<std::string>> told;
        TableOptions options;
        options.headersRead = [&](const std::vector<std::string>& h) { told.push_back(h); };
        const auto opened = LinkTable::open(dir.file("t.csv"), options);
        EXPECT_EQ(std::holds_alternative<std::unique_ptr<LinkTable>>(opened), c.opens);
        // Checked whether or not the table opened: the first case is refused and must still have
        // told its four headers once.
        EXPECT_EQ(told, c.told);
    }
}
