// The report workbook, read back by openpyxl (a reader that is not ours): its sheets in order,
// headers, cell types (numbers, real dates, texts that look like formulas kept as texts), the
// frozen header, the autofilter, the colours of changed verdicts and the charts.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <cstdlib>
#include <tuple>
#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "ReportTest.h"
#include "XlsxReadBack.h"
#include "report/ReportRows.h"
#include "report/ReportWriter.h"

namespace veldorik {
namespace {

using nlohmann::json;

using test::readBack;

using test::localIso;

class Report : public test::ReportTest {};

TEST_F(Report, SheetsColumnsCellTypesAndCharts) {
    const std::time_t when = 1734000000;  // 2024-12-12 10:40 UTC
    const std::time_t before = 1733400000;
    ReportHead head;
    head.when = when;
    head.backend = "Yandex Search API";
    head.otherHeaders = {"Цена", "Биржа"};
    head.paidQueries = 12;
    head.price = 4.8;
    head.costs = true;
    head.copies = true;
    auto created = ReportWriter::create(m_dir.file("r.xlsx"), head);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ReportWriter>>(created));
    ReportWriter& writer = *std::get<std::unique_ptr<ReportWriter>>(created);

    ReportRow back;
    back.line = 2;
    back.donor = "https://www.d.ru/1";
    back.acceptor = "mysite.ru/shop";
    back.anchor = "=1+1";
    back.others = {"+7 900", "-"};
    back.pageVerdict = "в индексе";
    back.linkVerdict = "найдена";
    back.liveVerdict = "есть";
    back.previousPage = "в индексе";
    back.previousLink = "найдена";
    back.previousLive = "нет ссылки";
    back.previousWhen = before;
    back.href = "https://mysite.ru/shop";
    back.rel = "nofollow";
    back.status = 200;
    back.finalAddress = "https://d.ru/1";
    back.change = ChangeMark::Back;
    ReportRow lost = back;
    lost.line = 3;
    lost.donor = "d.ru/2";
    lost.anchor = "@SUM(A1)";
    lost.others = {"1500", ""};
    lost.liveVerdict = "ссылка на другую страницу";
    lost.previousLive = "есть";
    lost.change = ChangeMark::Lost;
    ReportRow failed;
    failed.line = 5;
    failed.donor = "d.ru/3";
    failed.anchor = "-слон";
    failed.pageVerdict = "ошибка";
    failed.error = "сеть недоступна";
    writer.add(back);
    writer.add(lost);
    writer.add(failed);
    ASSERT_FALSE(writer.finish({{before, 3, 2, 1, 1}, {when, 3, 3, 2, 1}}));

    const json book = readBack(m_dir.file("r.xlsx"));
    ASSERT_TRUE(book.is_object()) << "openpyxl could not read the report";
    EXPECT_EQ(book["order"],
              json({"Сводка", "Ссылки", "Изменения", "Ошибки", "История"}));

    const json& links = book["sheets"]["Ссылки"];
    // The change and the verdicts first; Yandex's copy beside the link; the technical columns
    // last.
    const json headers = {"Строка", "Изменение", "Страница в Яше", "Ссылка в Яше", "На странице",
                          "Страница", "Акцептор", "Текст ссылки", "Копия Яндекса от",
                          "Копия и страница", "Цена", "Биржа", "Было: страница в Яше",
                          "Было: ссылка в Яше", "Было: на странице", "Проверено ранее", "Ошибка",
                          "href", "rel", "HTTP", "Конечный адрес"};
    ASSERT_EQ(links["cells"].size(), 4u);
    json gotHeaders = json::array();
    for (const json& c : links["cells"][0]) gotHeaders.push_back(c[1]);
    EXPECT_EQ(gotHeaders, headers);
    EXPECT_EQ(links["freeze"], "A2");
    EXPECT_EQ(links["filter"], "A1:U4");

    const json& first = links["cells"][1];
    EXPECT_EQ(first[0], json({"n", 2}));
    // Texts that a spreadsheet would take for formulas are strings, never formulas.
    EXPECT_EQ(first[7], json({"s", "=1+1"}));
    EXPECT_EQ(first[10], json({"s", "+7 900"}));
    EXPECT_EQ(first[11], json({"s", "-"}));
    EXPECT_EQ(links["cells"][2][7], json({"s", "@SUM(A1)"}));
    EXPECT_EQ(links["cells"][3][7], json({"s", "-слон"}));
    // A real date, in local time.
    EXPECT_EQ(first[15], json({"d", localIso(before)}));
    EXPECT_EQ(first[19], json({"n", 200}));
    EXPECT_EQ(first[1], json({"s", "▲"}));
    EXPECT_EQ(links["cells"][2][1], json({"s", "▼"}));
    EXPECT_TRUE(links["cells"][3][1].is_null());
    // The marks coloured as the grid colours changes; each verdict as what it means: green
    // counted, red lost, grey not checked.
    EXPECT_EQ(links["fills"].value("B2", ""), "FFC8E6C9");
    EXPECT_EQ(links["fills"].value("B3", ""), "FFF4C7C3");
    EXPECT_EQ(links["fills"].value("E2", ""), "FFC8E6C9");
    EXPECT_EQ(links["fills"].value("E3", ""), "FFF4C7C3");
    EXPECT_EQ(links["fills"].value("C4", ""), "FFE0E0E0");
    EXPECT_FALSE(links["fills"].contains("F2"));
    // Columns as wide as their texts: the donor's is wider than the mark's.
    EXPECT_GE(links["widths"].value("F", 0.0), 18.0);
    EXPECT_LT(links["widths"].value("B", 100.0), 12.0);

    const json& changes = book["sheets"]["Изменения"];
    ASSERT_EQ(changes["cells"].size(), 3u);
    EXPECT_EQ(changes["cells"][1][0], json({"n", 2}));
    EXPECT_EQ(changes["cells"][2][0], json({"n", 3}));
    EXPECT_EQ(changes["cells"][2][1], json({"s", "▼"}));
    const json& errors = book["sheets"]["Ошибки"];
    ASSERT_EQ(errors["cells"].size(), 2u);
    EXPECT_EQ(errors["cells"][1][0], json({"n", 5}));
    EXPECT_EQ(errors["cells"][1][4], json({"s", "сеть недоступна"}));

    const json& summary = book["sheets"]["Сводка"];
    std::map<std::string, json> said;
    for (const json& row : summary["cells"])
        if (!row.empty() && !row[0].is_null() && row.size() > 1 && !row[1].is_null())
            said[row[0][1].get<std::string>() + (row.size() > 2 && !row[2].is_null()
                                                     ? "|" + row[1][1].get<std::string>()
                                                     : "")] = row.size() > 2 && !row[2].is_null()
                                                                  ? row[2]
                                                                  : row[1];
    EXPECT_EQ(said["Проверка"], json({"d", localIso(when)}));
    EXPECT_EQ(said["Поиск"], json({"s", "Yandex Search API"}));
    EXPECT_EQ(said["Строк проверено"], json({"n", 3}));
    EXPECT_EQ(said["Изменений с прошлой проверки"], json({"n", 2}));
    EXPECT_EQ(said["Из них потерь"], json({"n", 1}));
    EXPECT_EQ(said["Платных запросов"], json({"n", 12}));
    EXPECT_EQ(said["Их цена, ₽"], json({"n", 4.8}));
    EXPECT_EQ(said["На странице|есть"], json({"n", 1}));
    EXPECT_EQ(said["На странице|ссылка на другую страницу"], json({"n", 1}));
    EXPECT_EQ(said["Страница в Яше|в индексе"], json({"n", 2}));
    EXPECT_EQ(said["Страница в Яше|ошибка"], json({"n", 1}));
    EXPECT_EQ(said["Строк с ошибкой"], json({"n", 1}));
    EXPECT_EQ(said["Все проверки|ошибка проверки"], json({"n", 1}));
    EXPECT_EQ(said["В копии Яндекса ссылки нет"], json({"n", 0}));
    EXPECT_FALSE(said.contains("Потеряно в гарантийный срок")) << "no row had a warranty";
    EXPECT_EQ(summary["charts"], json({"PieChart"}));
    // The live check's slices by what they mean, the failed line's among them.
    EXPECT_EQ(summary["chart_details"][0]["series"][0]["points"],
              json({"43A047", "E53935", "9E9E9E"}));

    const json& history = book["sheets"]["История"];
    ASSERT_EQ(history["cells"].size(), 3u);
    EXPECT_EQ(history["cells"][2][0], json({"d", localIso(when)}));
    EXPECT_EQ(history["cells"][2][2], json({"n", 3}));
    // A point a run at its time, the axis of dates shown as dates.
    EXPECT_EQ(history["charts"], json({"ScatterChart"}));
    const json& runsChart = history["chart_details"][0];
    EXPECT_EQ(runsChart["x_format"], "dd.mm.yyyy");
    ASSERT_EQ(runsChart["series"].size(), 4u);
    EXPECT_EQ(runsChart["series"][0]["x"], "'История'!$A$2:$A$3");

    // Every sheet landscape and as wide as its page; "Ссылки" printed up to its error column,
    // the header on every page.
    for (const auto& item : book["sheets"].items()) {
        const std::string& name = item.key();
        const json& sheet = item.value();
        EXPECT_EQ(sheet["print"]["orientation"], "landscape") << name;
        EXPECT_TRUE(sheet["print"]["fit"]) << name;
        EXPECT_EQ(sheet["print"]["fit_width"], 1) << name;
    }
    EXPECT_EQ(book["sheets"]["Сводка"]["print"]["fit_height"], 1);
    EXPECT_EQ(links["print"]["fit_height"], 0);
    EXPECT_EQ(links["print"]["area"], json({"$A$1:$Q$4"}));
    EXPECT_EQ(links["print"]["title_rows"], "$1:$1");
}

TEST_F(Report, AnEmptyRunStillMakesEverySheetAndAFailedWriteSaysWhy) {
    auto created = ReportWriter::create(m_dir.file("empty.xlsx"), ReportHead{});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ReportWriter>>(created));
    ASSERT_FALSE(std::get<std::unique_ptr<ReportWriter>>(created)->finish({}));
    const json book = readBack(m_dir.file("empty.xlsx"));
    ASSERT_TRUE(book.is_object());
    EXPECT_EQ(book["order"].size(), 5u);
    EXPECT_EQ(book["sheets"]["Ссылки"]["cells"].size(), 1u);
    EXPECT_TRUE(book["sheets"]["Сводка"]["charts"].empty());

    const std::string path = m_dir.file("no/such/folder/r.xlsx");
    auto failing = ReportWriter::create(path, ReportHead{});
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<ReportWriter>>(failing));
    const auto said = std::get<std::unique_ptr<ReportWriter>>(failing)->finish({});
    ASSERT_TRUE(said);
    EXPECT_EQ(messageText(*said, Language::English).rfind("Cannot write the report " + path + ": ", 0),
              0u)
        << messageText(*said, Language::English);
}

// A row that has changed and could not be verified: it goes to every sheet of rows.
ReportRow changedFailedRow(std::size_t line) {
    ReportRow row;
    row.line = line;
    row.donor = "d.ru/" + std::to_string(line);
    row.pageVerdict = "ошибка";
    row.previousPage = "в индексе";
    row.error = "сеть недоступна";
    row.change = ChangeMark::Other;
    return row;
}

// Writes a report of `rows` at `path`; its failure's text, or "" when it was written.
std::string writeReport(const std::string& path, const std::vector<ReportRow>& rows,
                        std::size_t rowsPerSheet = kSheetRows) {
    auto created = ReportWriter::create(path, ReportHead{}, rowsPerSheet);
    if (auto* said = std::get_if<Message>(&created)) return messageText(*said, Language::English);
    ReportWriter& writer = *std::get<std::unique_ptr<ReportWriter>>(created);
    for (const ReportRow& row : rows) writer.add(row);
    const std::optional<Message> failure = writer.finish({});
    return failure ? messageText(*failure, Language::English) : "";
}

std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A report is replaced only once the new one is whole: through a symbolic link (which stays a
// link) the file behind it gets the new workbook with the earlier file's mode; a cell that cannot
// be written, or a disk that fills up, fails the report and leaves the earlier file as it was,
// with no temporary file behind.
TEST_F(Report, AReportIsReplacedWholeOrNotAtAll) {
    const std::string path = m_dir.file("r.xlsx"), link = m_dir.file("link.xlsx");
    test::writeFile(path, "the earlier report");
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    std::filesystem::create_symlink("r.xlsx", link);
    ASSERT_EQ(writeReport(link, {changedFailedRow(1)}), "");
    EXPECT_TRUE(std::filesystem::is_symlink(link));
    EXPECT_EQ(readBack(path)["sheets"]["Ошибки"]["cells"].size(), 2u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    const std::string earlier = test::readFile(path);
    const std::vector<std::string> files = {"link.xlsx", "r.xlsx"};
    EXPECT_EQ(filesIn(m_dir.path()), files);

    // A text longer than a cell holds (32,767 characters) is not dropped in silence.
    ReportRow tooLong = changedFailedRow(2);
    tooLong.anchor = std::string(40'000, 'a');
    EXPECT_EQ(writeReport(link, {changedFailedRow(1), tooLong}),
              "Cannot write the report " + link +
                  ": the sheet Ссылки, row 3, column 8: String exceeds Excel's limit of 32,767 "
                  "characters.");
    EXPECT_EQ(test::readFile(path), earlier);
    EXPECT_EQ(filesIn(m_dir.path()), files);

    // A full disk: the writes of a child process limited to a few kilobytes fail.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::vector<ReportRow> rows;
        for (std::size_t i = 1; i <= 2000; ++i) rows.push_back(changedFailedRow(i));
        const std::string said = writeReport(path, rows);
        ::_exit(said.rfind("Cannot write the report " + path + ": ", 0) == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the report did not fail";
    EXPECT_EQ(test::readFile(path), earlier);
    EXPECT_EQ(filesIn(m_dir.path()), files);
}

// Past a sheet's last row the rows go on in a sheet of the same name with a number, its header
// first, after the sheets of every report.
TEST_F(Report, RowsPastASheetsLimitGoOnInTheNextSheet) {
    std::vector<ReportRow> rows;
    for (std::size_t i = 1; i <= 5; ++i) rows.push_back(changedFailedRow(i));
    ASSERT_EQ(writeReport(m_dir.file("r.xlsx"), rows, 3), "");
    const json book = readBack(m_dir.file("r.xlsx"));
    ASSERT_TRUE(book.is_object());
    EXPECT_EQ(book["order"], json({"Сводка", "Ссылки", "Изменения", "Ошибки", "История",
                                   "Ссылки 2", "Изменения 2", "Ошибки 2", "Ссылки 3",
                                   "Изменения 3", "Ошибки 3"}));
    for (const char* name : {"Ссылки", "Изменения", "Ошибки"}) {
        SCOPED_TRACE(name);
        const std::string first = name;
        std::vector<double> lines;
        for (const std::string& sheet : {first, first + " 2", first + " 3"}) {
            const json& cells = book["sheets"][sheet]["cells"];
            ASSERT_GE(cells.size(), 2u) << sheet;
            EXPECT_EQ(cells[0], book["sheets"][first]["cells"][0]) << sheet << ": the header";
            for (std::size_t r = 1; r < cells.size(); ++r) lines.push_back(cells[r][0][1]);
        }
        EXPECT_EQ(lines, (std::vector<double>{1, 2, 3, 4, 5}));
    }
    const json& summary = book["sheets"]["Сводка"]["cells"];
    ASSERT_GT(summary.size(), 4u);
    EXPECT_EQ(summary[4][0], json({"s", "Строк проверено"}));
    EXPECT_EQ(summary[4][1], json({"n", 5})) << "every row counted";
}

// A table's row finished: the page back in the index, the link check failed, and the live link
// gone to another page of the acceptor's site since the previous check.
RowResult finishedTableRow(std::vector<std::string> others) {
    RowResult row;
    row.line = 7;
    row.page = "d.ru/p";
    row.anchor = "окна";
    row.cells = {"d.ru/p/окна", "есть в индексе", "ошибка: таймаут"};
    row.pageCheck = {CheckResult::State::Verdict, "есть в индексе", {}, {}};
    row.linkCheck = {CheckResult::State::RowFailure, "таймаут", {}, {}};
    row.link = LineLink{"https://www.d.ru/p", "mysite.ru/shop", std::move(others), {}};
    LiveReport live;
    live.url = "https://www.d.ru/p/";
    live.status = 200;
    live.verdict = "ссылка на другую страницу";
    live.href = "https://mysite.ru/other";
    live.rel = {"nofollow", "ugc"};
    row.live = live;
    return row;
}
const PreviousCheck kPreviousCheck{"2026-12-01T09:30:00Z", "нет в индексе", std::nullopt, "есть"};

// A finished row as "Ссылки" shows it: the table's donor as written, its acceptor and other
// columns, a failed check in the error column only, the live check's details, and the mark of the
// change since the previous check, a loss outweighing a return.
TEST(ReportRows, AFinishedRowWithItsPreviousCheck) {
    const RowResult row = finishedTableRow({"500", "2026-11-02"});
    const PreviousCheck& previous = kPreviousCheck;

    const ReportRow r = reportRow(row, previous);
    EXPECT_EQ(r.line, 7u);
    EXPECT_EQ(r.donor, "https://www.d.ru/p");
    EXPECT_EQ(r.acceptor, "mysite.ru/shop");
    EXPECT_EQ(r.others, (std::vector<std::string>{"500", "2026-11-02"}));
    EXPECT_EQ(r.pageVerdict, "есть в индексе");
    EXPECT_EQ(r.linkVerdict, "");
    EXPECT_EQ(r.liveVerdict, "ссылка на другую страницу");
    EXPECT_EQ(r.previousPage, "нет в индексе");
    EXPECT_EQ(r.previousLive, "есть");
    EXPECT_EQ(r.previousWhen, std::optional<std::time_t>(1796117400));
    EXPECT_EQ(r.href, "https://mysite.ru/other");
    EXPECT_EQ(r.rel, "nofollow ugc");
    EXPECT_EQ(r.status, std::optional<int>(200));
    EXPECT_EQ(r.finalAddress, "https://www.d.ru/p/");
    EXPECT_EQ(r.error, "таймаут");
    // The page came back into the index, and the live link went to another page: a loss.
    EXPECT_EQ(r.change, ChangeMark::Lost);

    RowResult listedRow;
    listedRow.line = 3;
    listedRow.page = "d.ru/q";
    const ReportRow listed = reportRow(listedRow, std::nullopt);
    EXPECT_EQ(listed.donor, "d.ru/q");
    EXPECT_EQ(listed.change, ChangeMark::None);
    EXPECT_FALSE(listed.previousWhen);
}

// A check the history kept shows in "Ссылки" as the finished row it was: the same row from both.
TEST(ReportRows, AKeptCheckShowsAsTheRowItWas) {
    const RowResult row = finishedTableRow({"500", "=2+2"});
    const PreviousCheck& previous = kPreviousCheck;

    HistoryCheck kept;
    kept.checkedAt = "2026-12-08T09:30:00Z";
    kept.line = 7;
    kept.page = "d.ru/p";
    kept.anchor = "окна";
    kept.cells = row.cells;
    kept.liveCell = row.liveCell();
    kept.error = row.error();
    kept.previous = previous;
    kept.donor = "https://www.d.ru/p";
    kept.acceptor = "mysite.ru/shop";
    kept.otherHeaders = {"Цена", "Формула"};
    kept.others = {"500", "=2+2"};
    kept.href = "https://mysite.ru/other";
    kept.rel = "nofollow ugc";
    kept.status = 200;
    kept.finalAddress = "https://www.d.ru/p/";

    const ReportRow fromRun = reportRow(row, previous), fromHistory = reportRow(kept);
    const auto fields = [](const ReportRow& r) {
        return std::tuple(r.line, r.donor, r.acceptor, r.anchor, r.others, r.pageVerdict,
                          r.linkVerdict, r.liveVerdict, r.previousPage, r.previousLink,
                          r.previousLive, r.previousWhen, r.href, r.rel, r.status, r.finalAddress,
                          r.error, r.change);
    };
    EXPECT_EQ(fields(fromHistory), fields(fromRun));
    EXPECT_EQ(fromHistory.linkVerdict, "") << "a failed check is no verdict";
    EXPECT_EQ(fromHistory.change, ChangeMark::Lost);

    // A list's line: its page as the donor, a check not made and a live check that failed show
    // no verdict, and no status without an answer.
    HistoryCheck listed;
    listed.line = 3;
    listed.page = "d.ru/q";
    listed.cells = {"d.ru/q", "нет в индексе", "не проверялась"};
    listed.liveCell = "ошибка: нет ответа";
    listed.error = "нет ответа";
    const ReportRow r = reportRow(listed);
    EXPECT_EQ(r.donor, "d.ru/q");
    EXPECT_EQ(r.pageVerdict, "нет в индексе");
    EXPECT_EQ(r.linkVerdict, "");
    EXPECT_EQ(r.liveVerdict, "");
    EXPECT_FALSE(r.status);
    EXPECT_EQ(r.error, "нет ответа");
    EXPECT_EQ(r.change, ChangeMark::None);
}

// The other columns of several tables under the union of their headers: in the order they first
// came, a header one table has twice kept twice, a column a table had not left empty.
TEST(ReportRows, OtherColumnsOfSeveralTables) {
    std::vector<std::string> all;
    addHeaders(all, {"Цена", "Биржа"});
    addHeaders(all, {"Дата", "Цена"});
    addHeaders(all, {"Цена", "Цена", "Биржа"});
    addHeaders(all, {});
    EXPECT_EQ(all, (std::vector<std::string>{"Цена", "Биржа", "Дата", "Цена"}));
    struct Case {
        std::vector<std::string> headers, others, placed;
    };
    const Case cases[] = {
        {{"Цена", "Биржа"}, {"500", "gogetlinks"}, {"500", "gogetlinks", "", ""}},
        {{"Дата", "Цена"}, {"2026-11-02", "700"}, {"700", "", "2026-11-02", ""}},
        {{"Цена", "Цена", "Биржа"}, {"1", "2", "x"}, {"1", "x", "", "2"}},
        {{"Цена", "Биржа"}, {"500"}, {"500", "", "", ""}},  // a short row
        {{}, {}, {"", "", "", ""}},                         // a list's line
        {{"Чужой"}, {"?"}, {"", "", "", ""}},               // a header not in the union
    };
    for (const Case& c : cases)
        EXPECT_EQ(othersUnder(all, c.headers, c.others), c.placed) << c.headers.size();
}

TEST(ReportRows, TheMarkOfAChange) {
    const PreviousCheck before{"2026-12-01T09:30:00Z", "нет в индексе", "есть в индексе", "есть"};
    struct Case {
        const char* page;
        const char* link;
        const char* live;
        ChangeMark mark;
    };
    const Case cases[] = {
        {"нет в индексе", "есть в индексе", "есть", ChangeMark::None},
        {"есть в индексе", "есть в индексе", "есть", ChangeMark::Back},
        {"нет в индексе", "нет в индексе", "есть", ChangeMark::Lost},
        {"нет в индексе", "есть в индексе", "есть, но rel=\"nofollow\"", ChangeMark::Other},
        {"нет в индексе", "ошибка: таймаут", "", ChangeMark::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(changeMark(before, c.page, c.link, c.live), c.mark) << c.page << c.link << c.live;
}

}  // namespace
}  // namespace veldorik
