// The report's side of a placed link's terms, read back by openpyxl: the table's placement date,
// warranty and price written as dates and numbers, Yandex's copy date and its disagreement with
// the page, the losses within their warranty summed a currency and an exchange each, our costs
// only when asked for, the title from the acceptors' sites.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ReportTest.h"
#include "TestSupport.h"
#include "XlsxReadBack.h"
#include "report/ReportColours.h"
#include "report/ReportTerms.h"
#include "report/ReportWriter.h"

namespace veldorik {
namespace {

using nlohmann::json;
using namespace std::chrono;

using test::localIso;

// A loss of the live check with the table's terms.
ReportRow lostRow(std::size_t line, std::optional<bool> inWarranty, std::optional<Money> price,
                  std::string exchange) {
    ReportRow row;
    row.line = line;
    row.donor = "d.ru/" + std::to_string(line);
    row.acceptor = line % 2 ? "https://www.mysite.ru/shop" : "other.ru";
    row.anchor = "окна";
    row.pageVerdict = "есть в индексе";
    row.linkVerdict = "нет в индексе";
    row.liveVerdict = "нет ссылки";
    row.previousLive = "есть";
    row.change = ChangeMark::Lost;
    row.terms.placed = year{2026} / December / 20;
    row.terms.warrantyUntil = year{2027} / March / 20;
    row.terms.price = price;
    row.terms.exchange = exchange;
    row.lostInWarranty = inWarranty;
    row.others = {"20.12.2026", "20.03.2027", price ? "как в таблице" : "дорого", exchange,
                  "90 дней"};
    return row;
}

// The cells of "Сводка" by the label in their first column: the cells after it.
std::vector<json> rowsLabelled(const json& book, const std::string& label) {
    std::vector<json> found;
    for (const json& row : book["sheets"]["Сводка"]["cells"])
        if (!row.empty() && !row[0].is_null() && row[0][1] == label) found.push_back(row);
    return found;
}

class ReportTerms : public test::ReportTest {
protected:
    json write(ReportHead head, const std::vector<ReportRow>& rows,
               const std::vector<RunTotals>& runs = {}) {
        auto created = ReportWriter::create(m_dir.file("r.xlsx"), std::move(head));
        EXPECT_TRUE(std::holds_alternative<std::unique_ptr<ReportWriter>>(created));
        if (!std::holds_alternative<std::unique_ptr<ReportWriter>>(created)) return json();
        ReportWriter& writer = *std::get<std::unique_ptr<ReportWriter>>(created);
        for (const ReportRow& row : rows) writer.add(row);
        EXPECT_FALSE(writer.finish(runs));
        return test::readBack(m_dir.file("r.xlsx"));
    }
};

TEST_F(ReportTerms, TermsAsDatesAndNumbersAndLossesInWarrantyByCurrencyAndExchange) {
    const std::time_t copied = 1797500000;  // 2026-12-17
    ReportHead head;
    head.when = 1798000000;
    head.backend = "Yandex Search API";
    head.copies = true;
    head.otherHeaders = {"Дата размещения", "Гарантия до", "Цена", "Биржа", "Гарантия"};
    head.paidQueries = 12;
    head.price = 4.8;
    std::vector<ReportRow> rows = {
        lostRow(1, true, Money{1500, "₽"}, "Sape"), lostRow(2, true, Money{10, "$"}, "Sape"),
        lostRow(3, true, Money{700, "₽"}, "Miralinks"),
        lostRow(4, false, Money{900, "₽"}, "Sape"), lostRow(5, true, std::nullopt, "")};
    rows[0].copy.copyDate = copied;
    rows[0].mismatch = CopyMismatch::NotInCopy;
    rows[1].liveVerdict = "есть, но nofollow";
    rows[2].linkVerdict = "ещё не переиндексирована";
    const json book = write(head, rows);
    ASSERT_TRUE(book.is_object()) << "openpyxl could not read the report";

    const json& links = book["sheets"]["Ссылки"];
    std::vector<std::string> headers;
    for (const json& c : links["cells"][0]) headers.push_back(c[1]);
    const auto at = [&](const std::string& title) {
        const auto it = std::find(headers.begin(), headers.end(), title);
        EXPECT_NE(it, headers.end()) << title;
        return static_cast<std::size_t>(it - headers.begin());
    };
    const json& first = links["cells"][1];
    EXPECT_EQ(first[at("Дата размещения")], json({"d", "2026-12-20T00:00:00"}));
    EXPECT_EQ(first[at("Гарантия до")], json({"d", "2027-03-20T00:00:00"}));
    EXPECT_EQ(first[at("Цена")], json({"n", 1500}));
    EXPECT_EQ(first[at("Биржа")], json({"s", "Sape"}));
    EXPECT_EQ(first[at("Гарантия")], json({"s", "90 дней"})) << "days stay the table's text";
    EXPECT_EQ(first[at("Копия Яндекса от")], json({"d", localIso(copied)}));
    EXPECT_EQ(first[at("Копия и страница")], json({"s", "в копии Яндекса ссылки нет"}));
    EXPECT_TRUE(links["cells"][2][at("Копия Яндекса от")].is_null());
    EXPECT_TRUE(links["cells"][2][at("Копия и страница")].is_null());
    // A price the table's cell did not give as one stays its text.
    EXPECT_EQ(links["cells"][5][at("Цена")], json({"s", "дорого"}));
    // Amber a link counted with a "но", grey a copy older than the placement.
    EXPECT_EQ(links["fills"].value("E3", ""), "FFFFE0B2");
    EXPECT_EQ(links["fills"].value("D4", ""), "FFE0E0E0");
    EXPECT_EQ(links["fills"].value("J2", ""), "FFF4C7C3");

    // In warranty: rows 1, 2, 3 and 5 (no price); a row a currency, then each exchange.
    ASSERT_EQ(rowsLabelled(book, "Потеряно в гарантийный срок").size(), 1u);
    EXPECT_EQ(rowsLabelled(book, "Потеряно в гарантийный срок")[0][1], json({"n", 4}));
    const std::vector<json> sum = rowsLabelled(book, "На сумму");
    ASSERT_EQ(sum.size(), 1u);
    EXPECT_EQ(sum[0][1], json({"n", 2200}));
    EXPECT_EQ(sum[0][2], json({"s", "₽"}));
    const json& cells = book["sheets"]["Сводка"]["cells"];
    std::size_t r = 0;
    while (r < cells.size() && !(cells[r].size() > 2 && cells[r][2] == json({"s", "₽"}))) ++r;
    ASSERT_LT(r + 1, cells.size());
    EXPECT_EQ(cells[r + 1][1], json({"n", 10}));
    EXPECT_EQ(cells[r + 1][2], json({"s", "$"}));
    const std::vector<json> sape = rowsLabelled(book, "Sape");
    ASSERT_EQ(sape.size(), 1u);
    EXPECT_EQ(sape[0][1], json({"n", 2}));
    EXPECT_EQ(sape[0][2], json({"n", 1500}));
    const std::vector<json> miralinks = rowsLabelled(book, "Miralinks");
    ASSERT_EQ(miralinks.size(), 1u);
    EXPECT_EQ(miralinks[0][1], json({"n", 1}));
    EXPECT_EQ(miralinks[0][2], json({"n", 700}));
    EXPECT_EQ(rowsLabelled(book, "В копии Яндекса ссылки нет")[0][1], json({"n", 1}));
    EXPECT_EQ(rowsLabelled(book, "На странице ссылки уже нет")[0][1], json({"n", 0}));
    // Our costs are ours: not in a client's report unless asked for.
    EXPECT_TRUE(rowsLabelled(book, "Платных запросов").empty());
    EXPECT_TRUE(rowsLabelled(book, "Их цена, ₽").empty());
    // The title: the acceptors' sites, "www." and the path left out.
    EXPECT_EQ(cells[0][0], json({"s", "Ссылки на mysite.ru, other.ru"}));

    head.costs = true;
    head.title = "Окна, декабрь";
    const json asked = write(head, {rows[0]});
    EXPECT_EQ(rowsLabelled(asked, "Платных запросов")[0][1], json({"n", 12}));
    EXPECT_EQ(rowsLabelled(asked, "Их цена, ₽")[0][1], json({"n", 4.8}));
    EXPECT_EQ(asked["sheets"]["Сводка"]["cells"][0][0], json({"s", "Окна, декабрь"}));
}

// Without warranty data the summary has no warranty rows, and without the index no copy columns
// and no back end; runs an hour apart are told apart by their hours on the history's axis.
TEST_F(ReportTerms, NoWarrantyRowsWithoutWarrantyDataNorCopyColumnsWithoutTheIndex) {
    ReportRow row;
    row.line = 1;
    row.donor = "d.ru";
    row.liveVerdict = "есть";
    const json book =
        write(ReportHead{}, {row}, {{1797500000, 1, 0, 0, 1}, {1797503600, 1, 0, 0, 1}});
    ASSERT_TRUE(book.is_object());
    EXPECT_EQ(book["sheets"]["История"]["chart_details"][0]["x_format"], "dd.mm.yyyy hh:mm");
    EXPECT_TRUE(rowsLabelled(book, "Поиск").empty());
    EXPECT_TRUE(rowsLabelled(book, "Потеряно в гарантийный срок").empty());
    EXPECT_TRUE(rowsLabelled(book, "В копии Яндекса ссылки нет").empty());
    for (const json& c : book["sheets"]["Ссылки"]["cells"][0]) EXPECT_NE(c[1], "Копия Яндекса от");
    EXPECT_EQ(book["sheets"]["Сводка"]["cells"][0][0], json({"s", "Отчёт о проверке ссылок"}));
}

TEST(ReportTermColumns, HeadersAsExchangesWriteThem) {
    const std::pair<const char*, TermColumn> cases[] = {
        {"Дата размещения", TermColumn::Placed},
        {" Размещена ", TermColumn::Placed},
        {"Date Placed", TermColumn::Placed},
        {"Гарантия до", TermColumn::WarrantyUntil},
        {"Гарантия", TermColumn::None},
        {"Стоимость", TermColumn::Price},
        {"PRICE", TermColumn::Price},
        {"Биржа", TermColumn::Exchange},
        {"Exchange", TermColumn::Exchange},
        {"Цена за месяц", TermColumn::None},
    };
    for (const auto& [header, kind] : cases) EXPECT_EQ(termColumn(header), kind) << header;
}

TEST(ReportColours, VerdictsByWhatTheyMean) {
    const std::pair<const char*, Meaning> cases[] = {
        {"есть в индексе", Meaning::Counted},
        {"есть", Meaning::Counted},
        {"есть, но nofollow", Meaning::CountedBut},
        {"только во входящих ссылках", Meaning::CountedBut},
        {"нет в индексе", Meaning::Lost},
        {"нет ссылки", Meaning::Lost},
        {"ссылка на другую страницу", Meaning::Lost},
        {"нет страницы (HTTP 404)", Meaning::Lost},
        {"не проверялась", Meaning::NotChecked},
        {"ещё не переиндексирована", Meaning::NotChecked},
        {"ошибка: таймаут", Meaning::NotChecked},
        {"", Meaning::NotChecked},
    };
    for (const auto& [verdict, meaning] : cases)
        EXPECT_EQ(verdictMeaning(verdict), meaning) << verdict;
}

}  // namespace
}  // namespace veldorik
