// veldorik-check --links TABLE --live --report: the client's report of a run over an exchange's
// table, read back by openpyxl: the table's terms as dates and numbers, a live loss within its
// warranty counted and summed on "Сводка", our costs left out, a price column named by --column.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CliProcess.h"
#include "DonorServer.h"
#include "TestSupport.h"
#include "XlsxReadBack.h"

using namespace veldorik;
using namespace veldorik::test;
using nlohmann::json;

TEST(CliClientReport, AnExchangesTableLostInWarrantyAndSummed) {
    DonorServer donor({
        {"/kept", httpResponse(R"(<a href="https://mysite.ru/">окна</a>)")},
        {"/lost", httpResponse("<p>ссылку сняли</p>")},
    });
    TempDir dir;
    writeFile(dir.file("t.csv"),
              "Донор;Акцептор;Анкор;Дата размещения;Гарантия до;Сумма;Биржа\n" +
                  donor.url("/kept") + ";mysite.ru;окна;01.12.2026;31.12.2099;900 руб.;Sape\n" +
                  donor.url("/lost") +
                  ";mysite.ru;окна;2026-12-02;31.12.2099;1 500,50 ₽;Sape\n");
    const int status =
        runCli(dir, {"--no-page", "--no-link", "--live", "--pause-max", "0", "--no-history",
                     "--format", "jsonl", "-o", dir.file("out"), "--report", dir.file("r.xlsx"),
                     "--column", "price=Сумма", "--links", dir.file("t.csv")});
    ASSERT_TRUE(status == 0 || status == 4) << status << readFile(dir.file("stderr"));
    const json book = readBack(dir.file("r.xlsx"));
    ASSERT_TRUE(book.is_object()) << "openpyxl could not read the report";

    const json& cells = book["sheets"]["Сводка"]["cells"];
    std::map<std::string, json> said;
    // Rows lacking either of their first two cells are skipped, since a label without a value says
    // nothing here; emplace keeps the first row if a label repeats.
    for (const json& row : cells)
        if (row.size() > 1 && !row[0].is_null() && !row[1].is_null())
            said.emplace(row[0][1].get<std::string>(), row);
    EXPECT_EQ(cells[0][0], json({"s", "Ссылки на mysite.ru"}));
    ASSERT_TRUE(said.contains("Потеряно в гарантийный срок")) << cells;
    EXPECT_EQ(said["Потеряно в гарантийный срок"][1], json({"n", 1}));
    // Only the lost row's 1 500,50 is summed; the kept link's 900 would have made it 2400.5.
    EXPECT_EQ(said["На сумму"][1], json({"n", 1500.5}));
    EXPECT_EQ(said["На сумму"][2], json({"s", "₽"}));
    // Both rows name Sape, yet the count is 1: the kept link is not in it.
    EXPECT_EQ(said["Sape"][1], json({"n", 1}));
    EXPECT_FALSE(said.contains("Платных запросов"));
    EXPECT_FALSE(said.contains("Поиск")) << "the live check alone asked no index";

    const json& links = book["sheets"]["Ссылки"]["cells"];
    // The header and the two table rows, so links[1] is /kept and links[2] is /lost.
    ASSERT_EQ(links.size(), 3u);
    std::map<std::string, std::size_t> at;
    for (std::size_t c = 0; c < links[0].size(); ++c) at[links[0][c][1]] = c;
    // 01.12.2026 is read day first, as 1 December and not 12 January.
    EXPECT_EQ(links[1][at["Дата размещения"]], json({"d", "2026-12-01T00:00:00"}));
    EXPECT_EQ(links[2][at["Гарантия до"]], json({"d", "2099-12-31T00:00:00"}));
    EXPECT_EQ(links[2][at["Сумма"]], json({"n", 1500.5})) << "the column named by --column";
    EXPECT_EQ(links[2][at["На странице"]], json({"s", "нет ссылки"}));
    EXPECT_FALSE(at.contains("Копия Яндекса от")) << "no index asked, no copy";
}
