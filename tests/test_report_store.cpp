// The store of finished rows a report is written from.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "report/ReportRowStore.h"

using namespace veldorik;

namespace {

auto fields(const ReportRow& r) {
    return std::tuple(r.line, r.donor, r.acceptor, r.anchor, r.others, r.pageVerdict, r.linkVerdict,
                      r.liveVerdict, r.previousPage, r.previousLink, r.previousLive, r.previousWhen,
                      r.href, r.rel, r.status, r.finalAddress, r.error, r.change, r.robotsTxt,
                      r.robotView, r.copy.copyDate, r.copy.modTime, r.terms.placed,
                      r.terms.warrantyUntil, r.terms.price ? r.terms.price->amount : -1.0,
                      r.terms.price ? r.terms.price->currency : std::string("-"), r.terms.exchange,
                      r.mismatch, r.lostInWarranty, r.checkedAt, r.screenshot);
}

ReportRow fullRow() {
    ReportRow full;
    full.line = 1'000'001;
    full.donor = "https://www.site-a.ru/p1";
    full.acceptor = "mysite.ru/shop";
    full.anchor = std::string(5000, 'a');
    full.others = {"100", "", std::string("a\0b", 3)};
    full.pageVerdict = "есть в индексе";
    full.linkVerdict = "нет в индексе";
    full.liveVerdict = "ссылка на другую страницу";
    full.previousPage = "нет в индексе";
    full.previousLink = "есть в индексе";
    full.previousLive = "есть";
    full.previousWhen = 1'796'000'000;
    full.href = "https://mysite.ru/other";
    full.rel = "nofollow ugc";
    full.status = 404;
    full.finalAddress = "https://site-a.ru/p1";
    full.error = "ошибка: время ответа истекло";
    full.change = ChangeMark::Lost;
    full.robotsTxt = "закрыта в robots.txt";
    full.robotView = "ссылка видна только роботу";
    full.copy = {1'796'100'000, 1'500'000'000};
    using namespace std::chrono;
    full.terms = {year(2026) / December / 20, year(2027) / March / 20, Money{1500.5, "₽"},
                  "Sape"};
    full.mismatch = CopyMismatch::NotInCopy;
    full.lostInWarranty = true;
    full.checkedAt = 1'796'200'000;
    full.screenshot = "/home/u/shots/row-1-20270103T120000Z.png";
    return full;
}

}  // namespace

// Every field comes back as it went in, by the number add() gave it, with and without the
// optional ones (the copy's dates and the table's terms too), a text with NUL bytes, a date before
// 1970 and a row longer than a block; a
// number it never gave, or one cleared away, gives an empty row.
TEST(ReportRowStore, GivesBackEachRowByItsNumber) {
    ReportRow early = fullRow();
    early.previousWhen = -86'400;  // a day before 1970
    early.line = 7;
    early.terms.placed = std::chrono::year(1969) / std::chrono::July / 20;
    early.terms.price = Money{0, ""};
    early.lostInWarranty = false;
    early.mismatch = CopyMismatch::GoneFromPage;
    ReportRow huge = fullRow();
    huge.anchor = std::string(3 * 1024 * 1024, 'x');  // past a block
    huge.line = 8;
    const std::vector<ReportRow> cases = {ReportRow(), fullRow(), early, huge, fullRow()};
    ReportRowStore store;
    std::vector<ReportRowStore::Number> numbers;
    for (const ReportRow& row : cases) numbers.push_back(store.add(row));
    ASSERT_EQ(store.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_TRUE(fields(store.at(numbers[i])) == fields(cases[i])) << "row " << i;
    EXPECT_TRUE(fields(store.at(ReportRowStore::kNone)) == fields(ReportRow()));

    store.clear();
    EXPECT_EQ(store.size(), 0u);
    EXPECT_EQ(store.bytes(), 0u);
    EXPECT_TRUE(fields(store.at(numbers[1])) == fields(ReportRow()));
    EXPECT_TRUE(fields(store.at(store.add(early))) == fields(early));
}

// Many rows share blocks: a hundred thousand short rows cost little more than their texts.
TEST(ReportRowStore, KeepsManyRowsCompactly) {
    ReportRowStore store;
    ReportRow row;
    row.donor = "https://site.ru/page/0000000";  // 28 bytes
    row.anchor = "Купить слона";                 // 23 bytes
    row.pageVerdict = "есть в индексе";
    constexpr std::size_t kRows = 100'000;
    std::size_t texts = 0;
    for (std::size_t i = 0; i < kRows; ++i) {
        row.line = i + 1;
        texts += row.donor.size() + row.anchor.size() + row.pageVerdict.size();
        store.add(row);
    }
    EXPECT_LT(store.bytes(), texts + kRows * 32) << "bytes a row: " << store.bytes() / kRows;
    EXPECT_EQ(store.at(kRows - 1).line, kRows);
}
