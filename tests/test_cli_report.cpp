// "veldorik-check report": the real program over a history the test makes through HistoryStore,
// its workbook read back by openpyxl (a reader that is not ours), and its exit statuses.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CliProcess.h"
#include "TestSupport.h"
#include "XlsxReadBack.h"
#include "history/HistoryStore.h"
#include "search/Verdicts.h"

using namespace veldorik;
using namespace veldorik::test;
using nlohmann::json;

namespace {

using Clock = std::chrono::system_clock;

constexpr const char* kZone = "Asia/Yekaterinburg";  // local time apart from UTC
constexpr std::time_t kFirstDay = 1796117400;        // 2026-12-01 09:30 UTC

// The local time openpyxl gives back for a spreadsheet date written from `when` in kZone.
std::string localIso(std::time_t when) {
    ::setenv("TZ", kZone, 1);
    ::tzset();
    std::tm tm{};
    localtime_r(&when, &tm);
    ::unsetenv("TZ");
    ::tzset();
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tm);
    return buf;
}

// A finished row of a table's line: the index's verdicts, and the live check's when given.
RowResult line(std::size_t number, const std::string& page, const std::string& anchor,
               const std::string& pageVerdict, const std::string& linkVerdict,
               std::optional<LineLink> link, const std::string& liveVerdict = {},
               const std::string& href = {}) {
    RowResult r;
    r.line = number;
    r.page = page;
    r.anchor = anchor;
    r.cells = {page + "/" + anchor, pageVerdict, linkVerdict};
    const auto check = [](const std::string& cell) {
        CheckResult c;
        if (isVerdict(cell)) {
            c = {CheckResult::State::Verdict, cell, {}, {}};
        } else if (cell.starts_with("ошибка: ")) {
            c = {CheckResult::State::RowFailure,
                 cell.substr(std::string("ошибка: ").size()),
                 {},
                 {}};
        }
        return c;
    };
    r.pageCheck = check(pageVerdict);
    r.linkCheck = check(linkVerdict);
    r.link = std::move(link);
    if (!liveVerdict.empty()) {
        LiveReport live;
        live.url = "https://" + page + "/";
        live.status = 200;
        live.verdict = liveVerdict;
        if (!href.empty()) live.href = href;
        live.rel = {"nofollow"};
        r.live = live;
    }
    return r;
}

// Two weekly runs over tables with different other columns: a link gone to another page of the
// site, a line with an error, and a line only the first run had.
void makeHistory(const std::string& path) {
    const auto day = [](int n) {
        return Clock::from_time_t(kFirstDay) + std::chrono::hours(24 * n);
    };
    const std::string in = statusInIndex(), out = statusNotInIndex();
    HistoryStore store(path);
    store.beginRun({"veldorik-check", "cloud", true, {}, false, {"Цена", "Биржа"}});
    store.keep(line(2, "d.ru/p", "окна", in, in,
                    LineLink{"https://www.d.ru/p", "my.ru/shop", {"500", "gogetlinks"}, {}}, "есть",
                    "https://my.ru/shop"),
               day(0));
    store.keep(line(3, "e.ru", "", out, statusNotChecked(),
                    LineLink{"e.ru", "my.ru", {"=300", "miralinks"}, {}}, "нет ссылки"),
               day(0));
    store.beginRun({"veldorik-check", "xml", true, {}, false, {"Дата", "Цена"}});
    store.keep(
        line(2, "d.ru/p", "окна", in, in, LineLink{"d.ru/p", "my.ru/shop", {"2026-11-02", "700"}, {}},
             "ссылка на другую страницу", "https://my.ru/other"),
        day(7));
    store.keep(line(4, "f.ru", "кит", "ошибка: код 2", in, LineLink{"f.ru", "", {"", "900"}, {}}),
               day(7));
}

// The header row's texts and each other row's cells of a sheet.
std::vector<std::string> headersOf(const json& sheet) {
    std::vector<std::string> titles;
    for (const json& cell : sheet["cells"][0])
        titles.push_back(cell.is_null() ? "" : cell[1].get<std::string>());
    return titles;
}

// "Сводка"'s label → value.
std::map<std::string, json> summaryOf(const json& book) {
    std::map<std::string, json> said;
    for (const json& row : book["sheets"]["Сводка"]["cells"])
        if (row.size() > 1 && !row[0].is_null() && !row[1].is_null())
            said.emplace(row[0][1].get<std::string>(), row[1]);
    return said;
}

class CliReport : public ::testing::Test {
protected:
    std::vector<std::string> args(std::vector<std::string> more) const {
        std::vector<std::string> all = {"report", "--history", m_dir.file("history.sqlite3")};
        all.insert(all.end(), more.begin(), more.end());
        return all;
    }
    int report(std::vector<std::string> more) {
        return runCli(m_dir, args(std::move(more)), {}, {std::string("TZ=") + kZone});
    }
    std::string err() const { return readFile(m_dir.file("stderr")); }
    TempDir m_dir;
};

}  // namespace

TEST_F(CliReport, TheLatestCheckOfEachLineWithItsPreviousAndTheRuns) {
    makeHistory(m_dir.file("history.sqlite3"));
    ASSERT_EQ(report({"-o", m_dir.file("links.xlsx")}), 0) << err();
    EXPECT_EQ(readFile(m_dir.file("stdout")), "");
    const json book = readBack(m_dir.file("links.xlsx"));
    ASSERT_TRUE(book.is_object()) << "openpyxl could not read the report";
    EXPECT_EQ(book["order"], json({"Сводка", "Ссылки", "Изменения", "Ошибки", "История"}));

    const json& links = book["sheets"]["Ссылки"];
    // The other columns of both tables, in the order they first came.
    // The change and the verdicts first, the technical columns last.
    const std::vector<std::string> headers = headersOf(links);
    EXPECT_EQ(headers, (std::vector<std::string>{"Строка",
                                                 "Изменение",
                                                 "Страница в Яше",
                                                 "Ссылка в Яше",
                                                 "На странице",
                                                 "Страница",
                                                 "Акцептор",
                                                 "Текст ссылки",
                                                 "Копия Яндекса от",
                                                 "Копия и страница",
                                                 "Цена",
                                                 "Биржа",
                                                 "Дата",
                                                 "Было: страница в Яше",
                                                 "Было: ссылка в Яше",
                                                 "Было: на странице",
                                                 "Проверено ранее",
                                                 "Ошибка",
                                                 "href",
                                                 "rel",
                                                 "HTTP",
                                                 "Конечный адрес"}));
    ASSERT_EQ(links["cells"].size(), 4u) << links["cells"];
    EXPECT_EQ(links["freeze"], "A2");
    EXPECT_EQ(links["filter"], "A1:V4");
    const auto at = [&](const std::string& title) {
        return static_cast<std::size_t>(std::find(headers.begin(), headers.end(), title) -
                                        headers.begin());
    };

    // d.ru/p: its latest check (the second run's), each column under its header, the previous
    // verdicts of the first run, a live link gone to another page: a loss.
    const json& lost = links["cells"][1];
    EXPECT_EQ(lost[at("Строка")], json({"n", 2}));
    EXPECT_EQ(lost[at("Страница")], json({"s", "d.ru/p"}));
    EXPECT_EQ(lost[at("Акцептор")], json({"s", "my.ru/shop"}));
    EXPECT_EQ(lost[at("Текст ссылки")], json({"s", "окна"}));
    EXPECT_EQ(lost[at("Цена")], json({"s", "700"}));
    EXPECT_TRUE(lost[at("Биржа")].is_null());
    EXPECT_EQ(lost[at("Дата")], json({"s", "2026-11-02"}));
    EXPECT_EQ(lost[at("Страница в Яше")], json({"s", "есть в индексе"}));
    EXPECT_EQ(lost[at("Ссылка в Яше")], json({"s", "есть в индексе"}));
    EXPECT_EQ(lost[at("На странице")], json({"s", "ссылка на другую страницу"}));
    EXPECT_EQ(lost[at("Было: страница в Яше")], json({"s", "есть в индексе"}));
    EXPECT_EQ(lost[at("Было: ссылка в Яше")], json({"s", "есть в индексе"}));
    EXPECT_EQ(lost[at("Было: на странице")], json({"s", "есть"}));
    EXPECT_EQ(lost[at("Проверено ранее")], json({"d", localIso(kFirstDay)}));
    EXPECT_EQ(lost[at("href")], json({"s", "https://my.ru/other"}));
    EXPECT_EQ(lost[at("rel")], json({"s", "nofollow"}));
    EXPECT_EQ(lost[at("HTTP")], json({"n", 200}));
    EXPECT_EQ(lost[at("Конечный адрес")], json({"s", "https://d.ru/p/"}));
    EXPECT_EQ(lost[at("Изменение")], json({"s", "▼"}));
    // The loss red, the verdicts coloured by what they mean.
    EXPECT_EQ(links["fills"].value("B2", ""), "FFF4C7C3");
    EXPECT_EQ(links["fills"].value("E2", ""), "FFF4C7C3");
    EXPECT_EQ(links["fills"].value("C2", ""), "FFC8E6C9");

    // e.ru: only the first run had it; its donor as the table wrote it, a text that looks like a
    // formula kept as text, no previous check.
    const json& old = links["cells"][2];
    EXPECT_EQ(old[at("Строка")], json({"n", 3}));
    EXPECT_EQ(old[at("Страница")], json({"s", "e.ru"}));
    EXPECT_EQ(old[at("Цена")], json({"s", "=300"}));
    EXPECT_EQ(old[at("Биржа")], json({"s", "miralinks"}));
    EXPECT_EQ(old[at("На странице")], json({"s", "нет ссылки"}));
    EXPECT_TRUE(old[at("Ссылка в Яше")].is_null()) << "a link not asked shows no verdict";
    EXPECT_TRUE(old[at("Проверено ранее")].is_null());
    EXPECT_TRUE(old[at("Изменение")].is_null());

    // f.ru: the failed page check is in the error column, not a verdict.
    const json& failed = links["cells"][3];
    EXPECT_EQ(failed[at("Акцептор")].is_null(), true) << "no acceptor";
    EXPECT_TRUE(failed[at("Страница в Яше")].is_null());
    EXPECT_EQ(failed[at("Ссылка в Яше")], json({"s", "есть в индексе"}));
    EXPECT_EQ(failed[at("Ошибка")], json({"s", "код 2"}));

    const json& changes = book["sheets"]["Изменения"];
    ASSERT_EQ(changes["cells"].size(), 2u);
    EXPECT_EQ(changes["cells"][1][5], json({"s", "d.ru/p"}));
    const json& errors = book["sheets"]["Ошибки"];
    ASSERT_EQ(errors["cells"].size(), 2u);
    EXPECT_EQ(errors["cells"][1][1], json({"s", "f.ru"}));

    auto said = summaryOf(book);
    EXPECT_EQ(said["Поиск"], json({"s", "XML-сервис"}))
        << "the latest run's, as the window names it";
    EXPECT_EQ(said["Строк проверено"], json({"n", 3}));
    EXPECT_EQ(said["Из них потерь"], json({"n", 1}));
    EXPECT_FALSE(said.contains("Платных запросов"));
    ASSERT_TRUE(said["Проверка"].is_array());
    EXPECT_EQ(said["Проверка"][0], "d");
    // For a client: titled with the acceptors' site, the period from the first check it covers
    // to the last, the failed line counted.
    const json& summaryCells = book["sheets"]["Сводка"]["cells"];
    EXPECT_EQ(summaryCells[0][0], json({"s", "Ссылки на my.ru"}));
    EXPECT_EQ(said["Период"], json({"d", localIso(kFirstDay)}));
    EXPECT_EQ(summaryCells[2][2], json({"d", localIso(kFirstDay + 7 * 86400)}));
    EXPECT_EQ(said["Строк с ошибкой"], json({"n", 1}));

    // One row a run: lines, pages in the index, links in the index, live links found.
    const json& runs = book["sheets"]["История"];
    ASSERT_EQ(runs["cells"].size(), 3u) << runs["cells"];
    const auto counts = [&](std::size_t r) {
        std::vector<json> got;
        for (std::size_t c = 1; c <= 4; ++c) got.push_back(runs["cells"][r][c][1]);
        return got;
    };
    EXPECT_EQ(runs["cells"][1][0][0], "d");
    EXPECT_EQ(counts(1), (std::vector<json>{2, 1, 1, 1}));
    EXPECT_EQ(counts(2), (std::vector<json>{2, 1, 2, 0}));

    // Since a date: the checks made since then and the runs that made them, their columns only.
    ASSERT_EQ(report({"--since", "2026-12-05", "--report-title", "Окна: декабрь", "-o",
                      m_dir.file("week.xlsx")}),
              0)
        << err();
    const json week = readBack(m_dir.file("week.xlsx"));
    ASSERT_TRUE(week.is_object());
    EXPECT_EQ(week["sheets"]["Сводка"]["cells"][0][0], json({"s", "Окна: декабрь"}));
    EXPECT_EQ(week["sheets"]["Сводка"]["cells"][2][1], json({"d", localIso(kFirstDay + 7 * 86400)}));
    const json& weekLinks = week["sheets"]["Ссылки"];
    const std::vector<std::string> weekHeaders = headersOf(weekLinks);
    ASSERT_GE(weekHeaders.size(), 7u);
    EXPECT_EQ(std::vector<std::string>(weekHeaders.begin() + 10, weekHeaders.begin() + 13),
              (std::vector<std::string>{"Дата", "Цена", "Было: страница в Яше"}));
    ASSERT_EQ(weekLinks["cells"].size(), 3u);
    EXPECT_EQ(weekLinks["cells"][1][5], json({"s", "d.ru/p"}));
    EXPECT_EQ(weekLinks["cells"][1][14], json({"s", "есть"})) << "the previous check all the same";
    EXPECT_EQ(weekLinks["cells"][2][5], json({"s", "f.ru"}));
    EXPECT_EQ(week["sheets"]["История"]["cells"].size(), 2u);
}

// The history command shows a table's line's acceptor in JSON Lines, one check per acceptor.
TEST_F(CliReport, TheHistoryCommandShowsTheAcceptor) {
    makeHistory(m_dir.file("history.sqlite3"));
    ASSERT_EQ(runCli(m_dir, {"history", "--history", m_dir.file("history.sqlite3"), "--format",
                             "jsonl"}),
              0)
        << err();
    std::vector<json> rows;
    std::istringstream lines(readFile(m_dir.file("stdout")));
    for (std::string line; std::getline(lines, line);) rows.push_back(json::parse(line));
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0]["page"], "d.ru/p");
    EXPECT_EQ(rows[0]["acceptor"], "my.ru/shop");
    EXPECT_EQ(rows[0]["previous"]["live_verdict"], "есть");
    EXPECT_EQ(rows[1]["acceptor"], "my.ru");
    EXPECT_FALSE(rows[2].contains("acceptor")) << "a line without one, as before";
}

TEST_F(CliReport, ExitStatuses) {
    const std::string history = m_dir.file("history.sqlite3");
    // No history: nothing is made, exit 2.
    EXPECT_EQ(report({"-o", m_dir.file("r.xlsx")}), 2) << err();
    EXPECT_NE(err().find("there is no history in " + history), std::string::npos) << err();
    EXPECT_FALSE(std::filesystem::exists(history));
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("r.xlsx")));

    makeHistory(history);
    const std::string before = readFile(history);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string said;
    };
    const Case cases[] = {
        {{"--since", "2026-02-30", "-o", m_dir.file("r.xlsx")}, 2, "--since wants a date"},
        {{"--since", "last week", "-o", m_dir.file("r.xlsx")}, 2, "not 'last week'"},
        {{}, 2, "name the workbook to write with -o FILE.xlsx"},
        {{"-o"}, 2, "-o needs a value"},
        {{"--page", "d.ru", "-o", m_dir.file("r.xlsx")}, 2, "unknown option --page"},
        {{"-o", m_dir.file("r.xlsx"), "extra"}, 2, "unexpected extra"},
        {{"-o", m_dir.file("no/such/folder/r.xlsx")},
         1,
         "Cannot write the report " + m_dir.file("no/such/folder/r.xlsx") + ": "},
        {{"-o", "/dev/full"}, 1, "Cannot write the report /dev/full: "},
        {{"-o", m_dir.file("ok.xlsx")}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(report(c.args), c.status) << err();
        EXPECT_NE(err().find(c.said), std::string::npos) << err();
    }
    EXPECT_FALSE(std::filesystem::exists(m_dir.file("r.xlsx")));
    EXPECT_TRUE(readBack(m_dir.file("ok.xlsx")).is_object());

    // A file that is not our history is refused and left as it is.
    writeFile(m_dir.file("notes.txt"), "not a history\n");
    EXPECT_EQ(
        runCli(m_dir, {"report", "--history", m_dir.file("notes.txt"), "-o", m_dir.file("r.xlsx")}),
        2);
    EXPECT_NE(err().find("is not a Veldorik history"), std::string::npos) << err();
    EXPECT_EQ(readFile(m_dir.file("notes.txt")), "not a history\n");

    // The help.
    EXPECT_EQ(runCli(m_dir, {"report", "--help"}), 0);
    EXPECT_NE(readFile(m_dir.file("stdout")).find("Usage: veldorik-check report"),
              std::string::npos);
}
