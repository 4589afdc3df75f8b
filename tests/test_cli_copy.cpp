// veldorik-check over a table of links with its terms (placement, warranty, price, exchange)
// against a loopback search service whose answers carry saved copies dated as the live
// service dates them: the copy's date, "ещё не переиндексирована", the copy's disagreement with
// a loopback donor page, a loss within its warranty, in JSON Lines, the summary and the history.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CliProcess.h"
#include "DonorServer.h"
#include "JsonLines.h"
#include "SearchApiServer.h"
#include "TestSupport.h"

using namespace veldorik::test;

namespace {

const std::string kKeyEnv = "VELDORIK_API_KEY=AQVN-copy-test-key";

std::vector<std::string> cloudArgs(const SearchApiServer& server) {
    return {"--engine",    "cloud", "--api-url",       server.url("/v2/web/search"),
            "--folder-id", "b1g",   "--max-in-flight", "1"};
}

}  // namespace

// The saved copy of 2025-12-08: a link placed on the 20th is not in it yet; one placed on the
// 1st is missing from it. The second line's page is the first's: its copy date is the one the
// first line's answer gave.
TEST(CliCopy, ATableRunReadsTheCopyDateAndTheTerms) {
    SearchApiServer server;
    TempDir dir;
    writeFile(dir.file("t.csv"),
              "URL статьи;Анкор;Дата размещения;Гарантия до;Цена;Биржа\n"
              "https://copied.ru/p;absent окна;20.12.2025;31.12.2099;1500 руб.;gogetlinks\n"
              "https://copied.ru/p;absent двери;01.12.2025;31.12.2099;700;miralinks\n"
              "https://found.ru/q;окна;вчера;01.01.2026;$20;\n");
    std::vector<std::string> args = cloudArgs(server);
    args.insert(args.end(), {"--links", dir.file("t.csv"), "--history", dir.file("h.sqlite3"),
                             "--format", "jsonl", "-o", dir.file("out")});
    // Without naming its donor column the table is refused as before.
    ASSERT_EQ(runCli(dir, args, {}, {kKeyEnv}), 2);
    EXPECT_TRUE(contains(readFile(dir.file("stderr")), "has no column of donor pages"));
    args.insert(args.end(), {"--column", "donor=URL статьи"});
    ASSERT_EQ(runCli(dir, args, {}, {kKeyEnv}), 0) << readFile(dir.file("stderr"));
    const std::string err = readFile(dir.file("stderr"));
    EXPECT_TRUE(contains(err, "veldorik-check: warning: " + dir.file("t.csv") +
                                  " row 4: \"вчера\" in column \"Дата размещения\" cannot be "
                                  "read; the row goes on without it.\n"))
        << err;
    EXPECT_TRUE(contains(err, "links not yet recrawled: 1; lost within warranty: 1; ")) << err;

    const std::vector<nlohmann::json> rows = jsonLines(readFile(dir.file("out")));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["page_verdict"], "есть в индексе");
    EXPECT_EQ(rows[0]["link_verdict"], "ещё не переиндексирована");
    EXPECT_EQ(rows[0]["copy_date"], "2025-12-08T10:00:00Z");
    EXPECT_EQ(rows[0]["modtime"], "2015-09-08T10:30:00Z");
    EXPECT_EQ(rows[0]["placed"], "2025-12-20");
    EXPECT_EQ(rows[0]["price"], 1500);
    EXPECT_EQ(rows[0]["currency"], "₽");
    EXPECT_FALSE(rows[0].contains("lost_in_warranty"));  // not yet recrawled: no loss
    EXPECT_EQ(rows[1]["link_verdict"], "нет в индексе");
    EXPECT_EQ(rows[1]["page_from_line"], 2);
    EXPECT_EQ(rows[1]["copy_date"], "2025-12-08T10:00:00Z");
    EXPECT_FALSE(rows[1].contains("modtime"));  // the plan keeps the copy's date alone
    EXPECT_EQ(rows[1]["lost_in_warranty"], true);
    EXPECT_EQ(rows[1]["warranty_until"], "2099-12-31");
    EXPECT_EQ(rows[1]["exchange"], "miralinks");
    EXPECT_FALSE(rows[2].contains("placed"));
    EXPECT_FALSE(rows[2].contains("copy_date"));  // an answer without saved copies' dates
    EXPECT_EQ(rows[2]["currency"], "$");

    // A resume reads the file with its new fields: every line is done, nothing is asked again.
    const std::size_t asked = server.seen().size();
    std::vector<std::string> resume = args;
    resume.push_back("--resume");
    ASSERT_EQ(runCli(dir, resume, {}, {kKeyEnv}), 0) << readFile(dir.file("stderr"));
    EXPECT_EQ(server.seen().size(), asked);
    EXPECT_EQ(jsonLines(readFile(dir.file("out"))).size(), 3u);

    // The history keeps them.
    ASSERT_EQ(runCli(dir, {"history", "--history", dir.file("h.sqlite3"), "--format", "jsonl",
                           "--page", "copied.ru/p"}),
              0)
        << readFile(dir.file("stderr"));
    const std::vector<nlohmann::json> kept = jsonLines(readFile(dir.file("stdout")));
    ASSERT_EQ(kept.size(), 2u);
    for (const nlohmann::json& k : kept) {
        EXPECT_EQ(k["copy_date"], "2025-12-08T10:00:00Z") << k.dump();
        EXPECT_TRUE(k.contains("placed")) << k.dump();
    }
}

// The donor page shows the link; Yandex's copy, taken after the placement, holds no such anchor:
// the mark of a link shown to people and not to Yandex.
TEST(CliCopy, ALinkOnThePageButNotInANewerCopyIsMarked) {
    SearchApiServer server;
    DonorServer donor({
        {"/copied", httpResponse(R"(<p><a href="https://my.ru/">absent окна</a>)")},
        {"/copied-gone", httpResponse("<p>nothing here")},
    });
    TempDir dir;
    writeFile(dir.file("t.csv"), "Донор;Анкор;Акцептор;Размещена\n" + donor.url("/copied") +
                                     ";absent окна;my.ru;01.12.2025\n" + donor.url("/copied-gone") +
                                     ";окна;my.ru;01.12.2025\n");
    std::vector<std::string> args = cloudArgs(server);
    args.insert(args.end(), {"--links", dir.file("t.csv"), "--live", "--no-history", "--format",
                             "jsonl", "-o", dir.file("out")});
    ASSERT_EQ(runCli(dir, args, {}, {kKeyEnv}), 0) << readFile(dir.file("stderr"));
    const std::vector<nlohmann::json> rows = jsonLines(readFile(dir.file("out")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["link_verdict"], "нет в индексе");
    EXPECT_EQ(rows[0]["live"]["verdict"], "есть");
    EXPECT_EQ(rows[0]["mismatch"], "в копии Яндекса ссылки нет");
    EXPECT_EQ(rows[1]["link_verdict"], "есть в индексе");
    EXPECT_EQ(rows[1]["live"]["verdict"], "нет ссылки");
    EXPECT_EQ(rows[1]["mismatch"], "на странице ссылки уже нет");
    EXPECT_TRUE(contains(readFile(dir.file("stderr")), "copy and page disagree: 2; "));
}

// Cells that cannot be read are named, the first ten, and then counted; the rows go on.
TEST(CliCopy, CellsThatCannotBeReadAreNamedTheFirstTenThenCounted) {
    TempDir dir;
    std::string table = "Донор;Анкор;Цена\n";
    for (int i = 1; i <= 12; ++i) table += "d" + std::to_string(i) + ".ru;окна;дорого\n";
    writeFile(dir.file("t.csv"), table);
    ASSERT_EQ(runCli(dir, {"--no-page", "--no-link", "--no-history", "--links", dir.file("t.csv")}),
              0)
        << readFile(dir.file("stderr"));
    const std::string err = readFile(dir.file("stderr"));
    EXPECT_TRUE(contains(err, "t.csv row 11: \"дорого\" in column \"Цена\" cannot be read")) << err;
    EXPECT_FALSE(contains(err, "row 12:")) << err;
    EXPECT_TRUE(contains(err, "veldorik-check: warning: 2 more cells of " + dir.file("t.csv") +
                                  " cannot be read and are left out\n"))
        << err;
    EXPECT_TRUE(contains(err, "12 of 12 rows done")) << err;
}

// Deferred queries' answers date the copy as the synchronous ones do.
TEST(CliCopy, DeferredAnswersDateTheCopyToo) {
    SearchApiServer server;
    TempDir dir;
    writeFile(dir.file("t.csv"),
              "Донор;Анкор;Дата размещения\n"
              "https://copied.ru/p;absent окна;20.12.2025\n");
    std::vector<std::string> args = cloudArgs(server);
    args.insert(args.end(), {"--deferred", "--operations-url", server.url("/operations/"),
                             "--poll-every", "0.05", "--links", dir.file("t.csv"), "--no-history",
                             "--format", "jsonl", "-o", dir.file("out")});
    ASSERT_EQ(runCli(dir, args, {}, {kKeyEnv}), 0) << readFile(dir.file("stderr"));
    const std::vector<nlohmann::json> rows = jsonLines(readFile(dir.file("out")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["link_verdict"], "ещё не переиндексирована");
    EXPECT_EQ(rows[0]["copy_date"], "2025-12-08T10:00:00Z");
}

// A --column that names no kind, or a header the table lacks, stops the run before it asks.
TEST(CliCopy, AColumnChoiceThatCannotBeUsedExitsTwo) {
    TempDir dir;
    writeFile(dir.file("t.csv"), "URL статьи;Анкор\nd.ru;окна\n");
    const struct {
        std::vector<std::string> column;
        std::string said;
    } cases[] = {
        {{"--column", "dnor=URL статьи"},
         "--column: the kind is one of donor, acceptor, anchor, placed, warranty, price or "
         "exchange, not 'dnor'"},
        {{"--column", "donor"}, "--column wants KIND=\"Header\""},
        {{"--column", "donor="}, "--column donor= names no header"},
        {{"--column", "donor=URL статьи", "--column", "price=Цена"},
         "has no column \"Цена\" (--column price=\"Цена\")"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args = {"--no-page", "--no-link", "--no-history", "--links",
                                         dir.file("t.csv")};
        args.insert(args.end(), c.column.begin(), c.column.end());
        EXPECT_EQ(runCli(dir, args), 2) << c.said;
        EXPECT_TRUE(contains(readFile(dir.file("stderr")), c.said)) << readFile(dir.file("stderr"));
    }
}
