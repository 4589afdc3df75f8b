// veldorik-check over a table of links (--links FILE) and with its report (--report FILE.xlsx):
// CSV and XLSX tables in, rows numbered as the table's, the report read back by openpyxl (a
// reader that is not ours).

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CliProcess.h"
#include "ReferenceScripts.h"
#include "ScriptedServer.h"
#include "TestSupport.h"

using namespace veldorik;
using namespace veldorik::test;
using nlohmann::json;

namespace {

std::optional<std::string> python(const std::string& script, const std::vector<std::string>& args) {
    return referenceScript(script, args);
}

// An XLSX table written by openpyxl from rows of cells, after sheets of the kinds `before` lists
// (see make_table_xlsx.py).
void makeXlsx(const TempDir& dir, const std::string& name, const json& rows,
              const std::string& before = "") {
    writeFile(dir.file(name + ".json"), rows.dump());
    ASSERT_TRUE(python("make_table_xlsx.py", {dir.file(name), dir.file(name + ".json"), before}))
        << "make_table_xlsx.py " << name;
}

// Text of the Basic Multilingual Plane (ASCII and Cyrillic here) as UTF-16LE with its mark, as
// Excel saves "Unicode text".
std::string unicodeText(std::string_view utf8) {
    std::string out = "\xFF\xFE";
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : 3;
        unsigned c = n == 1 ? b : b & (0xFF >> (n + 1));
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
        i += n;
        out += static_cast<char>(c & 0xFF);
        out += static_cast<char>(c >> 8);
    }
    return out;
}

// Does not throw: a failed script gives a null value and output that is not JSON gives a discarded
// one. Neither is an object, so a caller must assert is_object() before it looks anything up in
// the result.
json readBack(const std::string& path) {
    const std::optional<std::string> out = python("read_xlsx.py", {path});
    return out ? json::parse(*out, nullptr, false) : json();
}

// Every line has to be a whole JSON value. parse() throws on a blank or broken line, which fails
// the test that called, and an empty text gives no rows.
std::vector<json> jsonLines(const std::string& text) {
    std::istringstream lines(text);
    std::vector<json> rows;
    for (std::string line; std::getline(lines, line);) rows.push_back(json::parse(line));
    return rows;
}

// A cell of a sheet read back: its value, null for an empty cell.
json cell(const json& book, const std::string& sheet, std::size_t row, std::size_t column) {
    // Rows and columns count from 0, with row 0 the sheet's first row. The sheet must be in the
    // book: operator[] on a const value may not be asked for a key that is not there.
    const json& cells = book["sheets"][sheet]["cells"];
    // A row can be shorter than the header, so the column is checked against that row's own
    // length, and only after the row itself is known to exist.
    if (row >= cells.size() || column >= cells[row].size() || cells[row][column].is_null())
        return nullptr;
    // A filled cell is a pair of kind and value, such as {"s", "=Sape"}. The kind is dropped here,
    // yet a text and a number still differ, since JSON "1500" is not equal to 1500. To check the
    // kind, compare the pair itself.
    return cells[row][column][1];
}

// The column of a sheet's header row titled `title`.
std::size_t column(const json& book, const std::string& sheet, const std::string& title) {
    const json& header = book["sheets"][sheet]["cells"][0];
    for (std::size_t c = 0; c < header.size(); ++c)
        if (!header[c].is_null() && header[c][1] == title) return c;
    // ADD_FAILURE marks the test failed without stopping it. The 0 returned lets the caller go on
    // with the first column, so mismatches reported after this one may be mere consequences of it.
    ADD_FAILURE() << "no column " << title << " in " << sheet;
    return 0;
}

// What a CSV output starts with when there is no live check: a byte-order mark and six columns
// ending in CRLF. With --live the rows carry one more field, ahead of the error.
const std::string kCsvHeader =
    "\xEF\xBB\xBF"
    "Строка;Страница;Текст ссылки;Страница в Яше;Ссылка в Яше;Ошибка\r\n";

}  // namespace

TEST(CliTable, UsageAndUnusableTablesExitTwoSayingWhy) {
    TempDir dir;
    writeFile(dir.file("t.csv"), "Page;Anchor\npresent.ru;слон\n");
    writeFile(dir.file("nodonor.csv"), "URL;Текст\npresent.ru;слон\n");
    writeFile(dir.file("header.csv"), "Донор;Анкор\n\n;без донора\n");
    writeFile(dir.file("cp1251.csv"), cp("Донор;Анкор\nсайт.рф;слон\n"));
    writeFile(dir.file("open.csv"), "Донор;Анкор\npresent.ru;слон\nabsent.ru;\"слон\nx.ru;y\n");
    const std::string ole =
        std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1") + std::string(1016, '\0');
    writeFile(dir.file("t.xls"), ole);
    const struct {
        std::vector<std::string> args;
        std::string said;
    } cases[] = {
        {{"--links", dir.file("t.csv"), dir.file("t.csv")},
         "--links FILE takes the place of PAGES ANCHORS"},
        {{"--no-history"}, "no page list given"},
        {{"--links", dir.file("missing.csv")}, "Cannot read " + dir.file("missing.csv")},
        {{"--links", dir.file("nodonor.csv")},
         dir.file("nodonor.csv") + " has no column of donor pages. Its headers: \"URL\", "
                                   "\"Текст\". The donor column is headed one of: \"Страница\", "
                                   "\"Донор\", \"URL донора\", \"Где размещена\", \"Page\", "
                                   "\"Donor\", \"Source URL\", \"live_link\"."},
        {{"--links", dir.file("header.csv")}, "has no rows with a donor page"},
        {{"--links", "/dev/zero"}, "/dev/zero row 1 runs past 1 MiB without a line break"},
        {{"--links", dir.file("cp1251.csv")},
         "row 1 is not UTF-8; for a Windows-1251 table add --encoding cp1251"},
        {{"--links", dir.file("open.csv")},
         dir.file("open.csv") + " row 3 opens a quote that is never closed"},
        {{"--links", dir.file("t.xls")},
         dir.file("t.xls") + " is an Excel 97-2003 workbook (.xls), which is not read here: save "
                             "it as XLSX or CSV."},
        {{"--live", "--no-page", "--no-link", "--links", dir.file("t.csv")},
         "--target SITE, or a column of acceptors in the table"},
        {{"--report", dir.file("nowhere/r.xlsx"), "--links", dir.file("t.csv")},
         "the folder " + dir.file("nowhere") + " is not there"},
        {{"--report", dir.path().string(), "--links", dir.file("t.csv")}, "is a folder"},
        {{"--report", dir.file("o"), "-o", dir.file("o"), "--links", dir.file("t.csv")},
         "--report and -o name the same file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        EXPECT_EQ(runCli(dir, c.args), 2);
        EXPECT_TRUE(contains(readFile(dir.file("stderr")), c.said)) << readFile(dir.file("stderr"));
    }
    // An OLE2 file on standard input is told as such too.
    EXPECT_EQ(runCli(dir, {"--links", "-"}, ole), 2);
    EXPECT_TRUE(contains(readFile(dir.file("stderr")),
                         "standard input is an Excel 97-2003 workbook (.xls)"))
        << readFile(dir.file("stderr"));
    // A report that could not be written is no file left behind either.
    EXPECT_FALSE(std::filesystem::exists(dir.file("o")));
}

// Every delimiter, Russian and English headers, a byte-order mark, Windows-1251, a quoted field
// that spans lines (one row), an empty line (a row) and a row without a donor (skipped, named):
// each line is numbered as the table's row.
TEST(CliTable, CsvTablesInEveryLayoutNumberTheirRows) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    const struct {
        std::string name, table;
        bool cp1251;
        std::string rows, warning;
    } cases[] = {
        {"semicolon, Russian, BOM",
         "\xEF\xBB\xBF"
         "Донор;Акцептор;Анкор;Цена\r\n"
         "https://www.present.ru/a;mysite.ru/shop;купить слона;1500\r\n"
         ";mysite.ru;без донора;1\r\n"
         "absent.ru;;текст;=2+2\r\n",
         false,
         "2;present.ru/a;купить слона;есть в индексе;есть в индексе;\r\n"
         "4;absent.ru;текст;нет в индексе;нет в индексе;\r\n",
         "row 3 has no donor page and is skipped"},
        {"comma, English, quoted over lines",
         "live_link,target_url,target_anchor,Note\n"
         "present.ru,mysite.ru,\"buy, now\",\"two\nlines\"\n"
         "\n"
         "absent.ru,mysite.ru,x,y\n",
         false,
         "2;present.ru;buy, now;есть в индексе;есть в индексе;\r\n"
         "4;absent.ru;x;нет в индексе;нет в индексе;\r\n",
         ""},
        {"tab, headers in another case with spaces",
         "  URL ДОНОРА \t Текст ссылки\tКуда ведёт\n"
         "present.ru/p\tслон\tmysite.ru\n",
         false, "2;present.ru/p;слон;есть в индексе;есть в индексе;\r\n", ""},
        {"Windows-1251", cp("Страница;Анкор\r\nсайт.рф;слон\r\n"), true,
         "2;сайт.рф;слон;есть в индексе;есть в индексе;\r\n", ""},
        {"Unicode text, Windows-1251 chosen",
         unicodeText("Страница\tТекст ссылки\r\n\r\nсайт.рф\tслон\r\n"), true,
         "3;сайт.рф;слон;есть в индексе;есть в индексе;\r\n", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(dir.file("t.csv"), c.table);
        std::vector<std::string> args = {"--search-host", server.hostPort(), "--pause-max", "0",
                                         "--no-history",  "--format",        "csv"};
        if (c.cp1251) args.insert(args.end(), {"--encoding", "cp1251"});
        args.insert(args.end(), {"--links", dir.file("t.csv")});
        ASSERT_EQ(runCli(dir, args), 0) << readFile(dir.file("stderr"));
        EXPECT_EQ(readFile(dir.file("stdout")), kCsvHeader + c.rows);
        const std::string err = readFile(dir.file("stderr"));
        if (!c.warning.empty())
            EXPECT_TRUE(
                contains(err, "veldorik-check: warning: " + dir.file("t.csv") + " " + c.warning))
                << err;
        else
            EXPECT_FALSE(contains(err, "warning")) << err;
    }
}

// Rows without a donor and cells cut: the first ten of each named by row, the others counted.
TEST(CliTable, WarningsNameTheFirstRowsThenCount) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    std::string table = "Page;Anchor\n";
    for (int i = 0; i < 12; ++i) table += ";no donor\n";
    table += "present.ru;" + std::string(4097, 'x') + "\n";
    writeFile(dir.file("t.csv"), table);
    ASSERT_EQ(runCli(dir, {"--search-host", server.hostPort(), "--pause-max", "0", "--no-history",
                           "--no-link", "--links", dir.file("t.csv")}),
              0)
        << readFile(dir.file("stderr"));
    const std::string err = readFile(dir.file("stderr"));
    const std::string name = dir.file("t.csv");
    EXPECT_TRUE(contains(err, "warning: " + name + " row 11 has no donor page and is skipped."));
    EXPECT_FALSE(contains(err, "row 12 has no donor page"));
    EXPECT_TRUE(
        contains(err, "warning: 2 more rows of " + name + " have no donor page and are skipped\n"));
    EXPECT_TRUE(contains(err, "warning: " + name +
                                  " row 14: the cell of column \"Anchor\" is longer than 4096 "
                                  "characters and is cut there."))
        << err;
    EXPECT_EQ(readFile(dir.file("stdout")),
              "present.ru/" + std::string(4096, 'x') +
                  ": страница - есть в индексе, ссылка - не проверялась\r\n");
}

TEST(CliTable, XlsxTableRowsAreItsLines) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    makeXlsx(dir, "t.xlsx",
             {{"Page", "Target URL", "Anchor", "Price", "Placed"},
              {"https://present.ru/p", "mysite.ru/shop", "слон", 1500, {{"date", "2026-12-01"}}},
              {nullptr, nullptr, nullptr, nullptr, nullptr},
              {"absent.ru", nullptr, "x", nullptr, nullptr}});
    // Runs without --no-history, since the history command further down has to find these rows.
    ASSERT_EQ(runCli(dir, {"--search-host", server.hostPort(), "--pause-max", "0", "--format",
                           "jsonl", "-o", dir.file("out"), "--links", dir.file("t.xlsx")}),
              0)
        << readFile(dir.file("stderr"));
    const std::vector<json> rows = jsonLines(readFile(dir.file("out")));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0]["line"], 2);
    EXPECT_EQ(rows[0]["page"], "present.ru/p");
    EXPECT_EQ(rows[0]["anchor"], "слон");
    EXPECT_EQ(rows[0]["link_verdict"], "есть в индексе");
    EXPECT_EQ(rows[1]["line"], 4);
    EXPECT_EQ(rows[1]["page_verdict"], "нет в индексе");
    // The history keeps the rows as the table numbers them.
    ASSERT_EQ(runCli(dir, {"history", "--format", "jsonl"}), 0) << readFile(dir.file("stderr"));
    EXPECT_TRUE(contains(readFile(dir.file("stdout")), "present.ru/p"));
}

// The first worksheet that is not hidden is read, and named when it is not the first.
TEST(CliTable, HiddenAndChartSheetsArePassedOverWithAWarning) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    makeXlsx(dir, "t.xlsx",
             json::array({json::array({"Page", "Anchor"}), json::array({"present.ru/p", "слон"})}),
             "hidden,chart");
    ASSERT_EQ(runCli(dir, {"--search-host", server.hostPort(), "--pause-max", "0", "--no-history",
                           "--links", dir.file("t.xlsx")}),
              0)
        << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("stdout")),
              "present.ru/p/слон: страница - есть в индексе, ссылка - есть в индексе\r\n");
    EXPECT_TRUE(contains(readFile(dir.file("stderr")),
                         "veldorik-check: warning: " + dir.file("t.xlsx") +
                             ": reading sheet \"Ссылки\", the first that is not hidden; the "
                             "sheets before it are hidden or hold a chart.\n"))
        << readFile(dir.file("stderr"));
}

// Workbooks made to hurt: a part that unpacks past 64 MiB, XML that breaks off (the reader's
// own tests have the rest). Each ends the run before anything is asked, exit 2, saying which.
TEST(CliTable, HostileWorkbooksExitTwo) {
    TempDir dir;
    makeXlsx(dir, "good.xlsx",
             json::array({json::array({"Page", "Anchor"}), json::array({"present.ru", "слон"})}));
    const std::string sheetHead =
        R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData><row r="1"><c t="inlineStr"><is><t>Page</t></is></c></row>)";
    const struct {
        std::string name, part, head, filler;
        std::size_t count;
        std::string tail, said;
    } cases[] = {
        {"bomb", "xl/worksheets/sheet1.xml", sheetHead + "</sheetData><extLst>", "<x/>",
         (std::size_t{64} << 20) / 4 + 1, "</extLst></worksheet>",
         "xl/worksheets/sheet1.xml unpacks to more than 64 MiB"},
        {"badxml", "xl/worksheets/sheet1.xml", sheetHead, "<row r=\"2\"><c t=\"inlineStr\">", 1,
         "<is><t>d.ru</t></c></row>", "xl/worksheets/sheet1.xml is not well-formed XML"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name + ".xlsx");
        ASSERT_TRUE(python("tamper_xlsx.py", {dir.file("good.xlsx"), path, c.part, c.head, c.filler,
                                              std::to_string(c.count), c.tail}));
        EXPECT_EQ(runCli(dir, {"--search-host", "127.0.0.1:9", "--links", path}), 2);
        const std::string err = readFile(dir.file("stderr"));
        EXPECT_TRUE(contains(err, "veldorik-check: " + path + ": " + c.said)) << err;
        EXPECT_EQ(readFile(dir.file("stdout")), "");
    }
}

TEST(CliTable, ResumeNeedsTheSameTable) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    const std::string table = "Донор;Анкор\nfirst.ru;слон\n\nsecond.ru;кит\nthird.ru;ёж\n";
    writeFile(dir.file("t.csv"), table);
    const std::vector<std::string> run = {
        "--search-host", server.hostPort(), "--pause-max",    "0", "--format", "csv", "-o",
        dir.file("out"), "--links",         dir.file("t.csv")};
    ASSERT_EQ(runCli(dir, run), 0) << readFile(dir.file("stderr"));
    const std::string whole = readFile(dir.file("out"));
    const std::string firstRow = "2;first.ru;слон;есть в индексе;есть в индексе;\r\n";
    ASSERT_EQ(whole, kCsvHeader + firstRow +
                         "4;second.ru;кит;есть в индексе;есть в индексе;\r\n"
                         "5;third.ru;ёж;есть в индексе;есть в индексе;\r\n");
    // Stopped after its first row: the resumed run asks rows 4 and 5 only, in the table's
    // numbering.
    writeFile(dir.file("out"), kCsvHeader + firstRow);
    const std::size_t asked = server.requests().size();
    auto resumed = run;
    resumed.push_back("--resume");
    ASSERT_EQ(runCli(dir, resumed), 0) << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("out")), whole);
    EXPECT_EQ(server.requests().size() - asked, 4u);
    EXPECT_TRUE(contains(readFile(dir.file("stderr")), "(1 rows done before)"));

    // Another table (row 4 another page), or the lists, are refused with the file untouched.
    writeFile(dir.file("other.csv"), "Донор;Анкор\nfirst.ru;слон\n\nelse.ru;кит\n");
    auto other = resumed;
    other[other.size() - 2] = dir.file("other.csv");
    EXPECT_EQ(runCli(dir, other), 2);
    EXPECT_TRUE(contains(readFile(dir.file("stderr")),
                         "it was written for lists or another table (row 4 there is 'second.ru' "
                         "with 'кит')"))
        << readFile(dir.file("stderr"));
    writeFile(dir.file("pages"), "first.ru\nsecond.ru\nthird.ru\n");
    writeFile(dir.file("anchors"), "слон\nкит\nёж\n");
    auto lists = run;
    lists.resize(lists.size() - 2);
    lists.insert(lists.end(), {"--resume", dir.file("pages"), dir.file("anchors")});
    EXPECT_EQ(runCli(dir, lists), 2);
    EXPECT_TRUE(contains(readFile(dir.file("stderr")), "it was written for other lists"))
        << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("out")), whole);
    // And a lists' run is not resumed over a table.
    auto listRun = lists;
    listRun.erase(listRun.end() - 3);
    ASSERT_EQ(runCli(dir, listRun), 0) << readFile(dir.file("stderr"));
    EXPECT_EQ(runCli(dir, resumed), 2);
    EXPECT_TRUE(contains(readFile(dir.file("stderr")), "it was written for lists or another table"))
        << readFile(dir.file("stderr"));
}

// Each row's link is looked for towards its own acceptor; --target is not needed when the table
// has acceptors, and a row with neither reads "не проверялась", counted on standard error.
TEST(CliTable, LiveCheckLooksForEachRowsAcceptor) {
    ScriptedServer donor(donorPages({
        {"/shop", httpResponse(R"(<a href="https://www.mysite.ru/shop/">Слон</a>)")},
        {"/other", httpResponse(R"(<a href="https://mysite.ru/blog">слон</a>)")},
        {"/any", httpResponse(R"(<a href="http://mysite.ru/blog">слон</a>)")},
    }));
    TempDir dir;
    const std::string base = "http://" + donor.hostPort();
    writeFile(dir.file("t.csv"), "Донор;Акцептор;Анкор\n" + base + "/shop;mysite.ru/shop;слон\n" +
                                     base + "/other;https://mysite.ru/shop;слон\n" + base +
                                     "/any;mysite.ru;слон\n" + base + "/any;;слон\n");
    ASSERT_EQ(runCli(dir, {"--no-page", "--no-link", "--live", "--no-history", "--format", "csv",
                           "--links", dir.file("t.csv")}),
              0)
        << readFile(dir.file("stderr"));
    const std::string out = readFile(dir.file("stdout"));
    const std::string page = donor.hostPort();
    EXPECT_TRUE(contains(out, "2;" + page + "/shop;слон;не проверялась;не проверялась;есть;\r\n"))
        << out;
    EXPECT_TRUE(contains(out, "3;" + page +
                                  "/other;слон;не проверялась;не проверялась;ссылка на другую "
                                  "страницу;\r\n"))
        << out;
    EXPECT_TRUE(contains(out, "4;" + page + "/any;слон;не проверялась;не проверялась;есть;\r\n"))
        << out;
    EXPECT_TRUE(
        contains(out, "5;" + page + "/any;слон;не проверялась;не проверялась;не проверялась;\r\n"))
        << out;
    EXPECT_TRUE(contains(readFile(dir.file("stderr")),
                         "veldorik-check: warning: 1 row has neither an acceptor nor --target"))
        << readFile(dir.file("stderr"));
}

// The report, read back: its sheets in order, a row's donor as written, acceptor and the
// table's other columns, the verdicts, and "История" from the history.
TEST(CliTable, ReportHoldsTheTablesRows) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    writeFile(dir.file("t.csv"),
              "Донор;Акцептор;Анкор;Цена;Биржа\n"
              "https://www.present.ru/p;mysite.ru/shop;слон;1500;=Sape\n"
              "absent.ru;;кит;;\n");
    const std::vector<std::string> run = {"--search-host",
                                          server.hostPort(),
                                          "--pause-max",
                                          "0",
                                          "--format",
                                          "csv",
                                          "-o",
                                          dir.file("out"),
                                          "--report",
                                          dir.file("r.xlsx"),
                                          "--links",
                                          dir.file("t.csv")};
    ASSERT_EQ(runCli(dir, run), 0) << readFile(dir.file("stderr"));
    ASSERT_EQ(runCli(dir, run), 0) << readFile(dir.file("stderr"));
    const json book = readBack(dir.file("r.xlsx"));
    ASSERT_TRUE(book.is_object()) << "openpyxl could not read the report";
    EXPECT_EQ(book["order"], json({"Сводка", "Ссылки", "Изменения", "Ошибки", "История"}));
    const std::string links = "Ссылки";
    EXPECT_EQ(cell(book, links, 1, column(book, links, "Строка")), 2);
    EXPECT_EQ(cell(book, links, 1, column(book, links, "Страница")), "https://www.present.ru/p");
    EXPECT_EQ(cell(book, links, 1, column(book, links, "Акцептор")), "mysite.ru/shop");
    EXPECT_EQ(cell(book, links, 1, column(book, links, "Текст ссылки")), "слон");
    // The table's price as a number, to be summed.
    EXPECT_EQ(book["sheets"][links]["cells"][1][column(book, links, "Цена")],
              json({"n", 1500}));
    // A cell that looks like a formula is a text, never a formula.
    EXPECT_EQ(book["sheets"][links]["cells"][1][column(book, links, "Биржа")],
              json({"s", "=Sape"}));
    EXPECT_EQ(cell(book, links, 1, column(book, links, "Ссылка в Яше")), "есть в индексе");
    EXPECT_EQ(cell(book, links, 1, column(book, links, "Было: ссылка в Яше")), "есть в индексе");
    EXPECT_EQ(cell(book, links, 2, column(book, links, "Строка")), 3);
    EXPECT_EQ(cell(book, links, 2, column(book, links, "Страница в Яше")), "нет в индексе");
    // "Сводка" after its title, the blank row and the period.
    EXPECT_EQ(cell(book, "Сводка", 4, 0), "Поиск");
    EXPECT_EQ(cell(book, "Сводка", 4, 1), "Выдача Яндекса");
    EXPECT_EQ(cell(book, "Сводка", 5, 1), 2);
}

// A report path that is plainly unusable is refused at the start with exit 2. This failure shows
// only when the workbook is written, after the search has been done, so the status is 1 and the
// results must survive it.
TEST(CliTable, ReportThatCannotBeWrittenExitsOne) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    writeFile(dir.file("pages"), "present.ru\n");
    // /dev/full takes the file's opening and refuses its bytes.
    EXPECT_EQ(runCli(dir, {"--search-host", server.hostPort(), "--pause-max", "0", "--no-link",
                           "--no-history", "--report", "/dev/full", "-o", dir.file("out"),
                           dir.file("pages")}),
              1);
    EXPECT_TRUE(contains(readFile(dir.file("stderr")), "Cannot write the report /dev/full"))
        << readFile(dir.file("stderr"));
    // The results are written all the same.
    EXPECT_EQ(readFile(dir.file("out")),
              "present.ru/: страница - есть в индексе, ссылка - не проверялась\r\n");
}

// Cells over several lines (quoted in the CSV) are one line each: the results file has a record
// a row, and the rows after them keep their own acceptors and other columns in the report.
TEST(CliTable, CellsOverSeveralLinesStayInTheirRow) {
    ScriptedServer server(searchEngine());
    TempDir dir;
    writeFile(dir.file("t.csv"), "Донор;Акцептор;Анкор;Цена\n"
                                 "present.ru/a;\"mysite.ru/\nshop\";\"слон\r\nбольшой\";\"15\n00\"\n"
                                 "present.ru/b;mysite.ru/b;кит;200\n");
    ASSERT_EQ(runCli(dir, {"--search-host", server.hostPort(), "--pause-max", "0", "--no-history",
                           "-o", dir.file("out"), "--report", dir.file("r.xlsx"), "--links",
                           dir.file("t.csv")}),
              0)
        << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("out")),
              "present.ru/a/слон  большой: страница - есть в индексе, ссылка - есть в индексе\r\n"
              "present.ru/b/кит: страница - есть в индексе, ссылка - есть в индексе\r\n");
    const json book = readBack(dir.file("r.xlsx"));
    ASSERT_TRUE(book.is_object()) << "openpyxl could not read the report";
    const std::string links = "Ссылки";
    EXPECT_EQ(cell(book, links, 1, column(book, links, "Акцептор")), "mysite.ru/ shop");
    // The prices as the report writes them, numbers: "15 00" read with its space as a thousands
    // separator once its line break became a space.
    EXPECT_EQ(cell(book, links, 1, column(book, links, "Цена")), 1500);
    EXPECT_EQ(cell(book, links, 2, column(book, links, "Акцептор")), "mysite.ru/b");
    EXPECT_EQ(cell(book, links, 2, column(book, links, "Цена")), 200);
}
