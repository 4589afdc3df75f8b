// Rows as spreadsheet and script files, and reading them back to go on where a run stopped.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <tuple>

#include "output/OutputLock.h"
#include "output/ResumeReading.h"
#include "output/RowOutput.h"
#include "TestSupport.h"

using namespace veldorik;

namespace {

RowReport row(std::size_t line, std::string page, std::string anchor) {
    RowReport r;
    r.line = line;
    r.page = std::move(page);
    r.anchor = std::move(anchor);
    r.pageVerdict = "есть в индексе";
    r.linkVerdict = "нет в индексе";
    return r;
}

ResumePoint resumed(const std::variant<ResumePoint, std::string>& result) {
    if (const auto* message = std::get_if<std::string>(&result)) ADD_FAILURE() << *message;
    const auto* point = std::get_if<ResumePoint>(&result);
    return point ? *point : ResumePoint();
}

}  // namespace

TEST(Csv, FieldsAreQuotedOnlyWhenTheyMustBe) {
    struct Case {
        std::string field, written;
    } cases[] = {
        {"site.ru", "site.ru"},
        {"", ""},
        {"купить слона", "купить слона"},
        {"a;b", "\"a;b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\rhere", "\"cr\rhere\""},
        {"comma, stays", "comma, stays"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(csvRecord({c.field, "x"}), c.written + ";x\r\n") << c.field;
}

// A cell a spreadsheet would run as a formula is written as text, behind an apostrophe (the
// window saves the same records), and reads back as it was: the resumed file must still match
// its lists, apostrophes that were there before included.
TEST(Csv, FormulaShapedCellsAreWrittenAsTextAndReadBackAsTheyWere) {
    struct Case {
        std::string field, written;
    } cases[] = {
        {"=HYPERLINK(\"http://x.ru\";\"y\")", "\"'=HYPERLINK(\"\"http://x.ru\"\";\"\"y\"\")\""},
        {"=1+1", "'=1+1"},
        {"+7 495 000-00-00", "'+7 495 000-00-00"},
        {"-site.ru", "'-site.ru"},
        {"@SUM(A1)", "'@SUM(A1)"},
        {"=", "'="},
        {"'=1+1", "''=1+1"},  // an apostrophe of its own survives
        {"''-x", "'''-x"},
        {"'", "'"},  // apostrophes before nothing a spreadsheet runs stay as they are
        {"'quoted'", "'quoted'"},
        {"a=b", "a=b"},  // only the first character makes a formula
        {" =x", " =x"},
        {"\t-x ", "\t-x "},  // nor do spaces around a field go missing on the way back
        {"сайт.рф", "сайт.рф"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        EXPECT_EQ(csvRecord({c.field, "x"}), c.written + ";x\r\n");

        RowReport r = row(3, c.field, c.field);
        r.pageVerdict = r.linkVerdict = r.error = c.field;
        const std::string record = checkerCsvRecord(r);
        EXPECT_EQ(record, "3;" + c.written + ";" + c.written + ";" + c.written + ";" + c.written +
                              ";" + c.written + "\r\n");

        const ResumePoint point =
            resumed(readResumePoint(checkerCsvHeader() + record, OutputFormat::Csv));
        ASSERT_EQ(point.lines.size(), 1u);
        EXPECT_EQ(point.lines.at(3).page, c.field);
        EXPECT_EQ(point.lines.at(3).anchor, c.field);
    }
    // A file written before cells were shielded so reads back as it was written.
    const ResumePoint old = resumed(readResumePoint(
        checkerCsvHeader() + "4;=x.ru;-a;есть в индексе;нет в индексе;\r\n", OutputFormat::Csv));
    ASSERT_EQ(old.lines.size(), 1u);
    EXPECT_EQ(old.lines.at(4).page, "=x.ru");
    EXPECT_EQ(old.lines.at(4).anchor, "-a");
}

TEST(Csv, TheFileHasTheMarkAHeaderAndPageAndAnchorApart) {
    RowReport failed = row(7, "x.ru", "");
    failed.pageVerdict = "ошибка: отказ";
    failed.linkVerdict = "не проверялась";
    failed.error = "отказ";
    const std::string text = checkerCsvHeader() +
                             checkerCsvRecord(row(1, "site.ru/a/b", "купить; слона")) +
                             checkerCsvRecord(failed);
    EXPECT_EQ(text,
              "\xEF\xBB\xBF"
              "Строка;Страница;Текст ссылки;Страница в Яше;Ссылка в Яше;Ошибка\r\n"
              "1;site.ru/a/b;\"купить; слона\";есть в индексе;нет в индексе;\r\n"
              "7;x.ru;;ошибка: отказ;не проверялась;отказ\r\n");
}

TEST(Csv, CheckerRowsReadBackWithTheirLineNumbersAndTexts) {
    const std::vector<RowReport> rows = {row(1, "site.ru", "купить \"слона\"; дёшево"),
                                         row(2, "a.ru/x;y", "line\r\nbreak"),
                                         row(5, "b.ru", "")};
    std::string file = checkerCsvHeader();
    for (const RowReport& r : rows) file += checkerCsvRecord(r);

    const ResumePoint point = resumed(readResumePoint(file, OutputFormat::Csv));
    EXPECT_TRUE(point.hasHeader);
    EXPECT_EQ(point.keepBytes, file.size());
    ASSERT_EQ(point.lines.size(), 3u);
    for (const RowReport& r : rows) {
        ASSERT_TRUE(point.lines.count(r.line)) << r.line;
        EXPECT_EQ(point.lines.at(r.line).page, r.page);
        EXPECT_EQ(point.lines.at(r.line).anchor, r.anchor);
    }
}

TEST(Resume, ATornLastRecordIsDroppedInEitherFormat) {
    const RowReport first = row(1, "site.ru", "a");
    const RowReport second = row(2, "other.ru", "b \"c\"");
    struct Case {
        OutputFormat format;
        std::string whole;
        std::string second;
    } cases[] = {
        {OutputFormat::Csv, checkerCsvHeader() + checkerCsvRecord(first), checkerCsvRecord(second)},
        {OutputFormat::Jsonl, jsonlRecord(first), jsonlRecord(second)},
    };
    for (const Case& c : cases) {
        // Cut the second record at every byte: only the first ever counts as done.
        for (std::size_t cut = 0; cut < c.second.size() - 1; ++cut) {
            const std::string text = c.whole + c.second.substr(0, cut);
            const ResumePoint point = resumed(readResumePoint(text, c.format));
            EXPECT_EQ(point.keepBytes, c.whole.size()) << cut;
            EXPECT_EQ(point.lines.size(), 1u) << cut;
        }
        const ResumePoint whole = resumed(readResumePoint(c.whole + c.second, c.format));
        EXPECT_EQ(whole.lines.size(), 2u);
    }
}

TEST(Resume, AnEmptyFileHasNothingDoneAndForeignFilesAreRefused) {
    EXPECT_TRUE(resumed(readResumePoint("", OutputFormat::Csv)).lines.empty());
    EXPECT_FALSE(resumed(readResumePoint("", OutputFormat::Csv)).hasHeader);
    EXPECT_TRUE(resumed(readResumePoint("", OutputFormat::Jsonl)).lines.empty());

    const std::pair<OutputFormat, std::string> foreign[] = {
        {OutputFormat::Csv, "name;age\r\nbob;3\r\n"},
        {OutputFormat::Csv, checkerCsvHeader() + "x;site.ru;a;b;c;\r\n"},
        {OutputFormat::Csv, checkerCsvHeader() + "1;too;few\r\n"},
        {OutputFormat::Jsonl, "not json\n"},
        {OutputFormat::Jsonl, "{\"line\": 0, \"page\": \"a\", \"anchor\": \"\"}\n"},
        {OutputFormat::Jsonl, "[1, 2]\n"},
        {OutputFormat::Text, "site.ru: страница - есть в индексе, ссылка - нет в индексе\r\n"},
    };
    for (const auto& [format, text] : foreign)
        EXPECT_TRUE(std::holds_alternative<std::string>(readResumePoint(text, format))) << text;
}

namespace {

// What a reading of a whole file gave: its head and rows, or why it is no earlier run's file.
struct Reading {
    ResumeHead head;
    std::vector<std::tuple<std::size_t, std::string, std::string>> rows;
    std::string failure;
};

// Reads `text` given to the reader in blocks that end at each of `cuts`, as a file is read.
Reading readInBlocks(std::string_view text, OutputFormat format,
                     const std::vector<std::size_t>& cuts) {
    Reading read;
    ResumeReader reader(format,
                        [&](std::size_t line, const std::string& page, const std::string& anchor) {
                            read.rows.emplace_back(line, page, anchor);
                        });
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        cut = std::min(std::max(cut, from), text.size());
        if (!reader.feed(text.substr(from, cut - from))) break;
        from = cut;
    }
    if (from < text.size()) reader.feed(text.substr(from));
    auto head = reader.finish();
    if (const auto* failure = std::get_if<std::string>(&head))
        read.failure = *failure;
    else
        read.head = std::get<ResumeHead>(head);
    return read;
}

}  // namespace

// A long file is read a block at a time: wherever the blocks end (inside the byte-order mark,
// between a CR and its LF, inside a quoted line break, a JSON row or a torn record), the file
// reads as it does whole, and a file that is none fails with the same words.
TEST(Resume, AFileReadInBlocksCutAnywhereReadsAsWhole) {
    RowReport broken = row(2, "a.ru/x;y", "line\r\nbreak \"q\"");
    RowReport live = row(4, "b.ru", "кит");
    live.liveVerdict = "есть";
    const std::string rows = checkerCsvRecord(row(1, "site.ru", "слон")) + checkerCsvRecord(broken);
    const std::string torn = "5;c.ru;ёж;есть в";
    const std::vector<std::tuple<std::size_t, std::string, std::string>> both = {
        {1, "site.ru", "слон"}, {2, "a.ru/x;y", "line\r\nbreak \"q\""}};
    struct Case {
        OutputFormat format;
        std::string text;
        std::size_t keepBytes;  // with no failure
        bool live;
        std::size_t rows;
        std::string failure;  // its beginning
    } cases[] = {
        {OutputFormat::Csv, checkerCsvHeader() + rows + torn, (checkerCsvHeader() + rows).size(),
         false, 2, ""},
        {OutputFormat::Csv, checkerCsvHeader(true) + checkerCsvRecord(live, true),
         (checkerCsvHeader(true) + checkerCsvRecord(live, true)).size(), true, 1, ""},
        {OutputFormat::Csv, checkerCsvHeader().substr(0, 2), 0, false, 0, ""},
        {OutputFormat::Csv, checkerCsvHeader() + "1;x\r\n" + rows, 0, false, 0,
         "record 2 is not a row of the checker"},
        // A record that is no row, and then no CSV: the file is told as no CSV.
        {OutputFormat::Csv, checkerCsvHeader() + "1;x\r\n" + rows + "7;\"a\"b;\r\n", 0, false, 0,
         "it is not a CSV file ("},
        {OutputFormat::Csv, rows, 0, false, 0, "its first line is not the checker's header"},
        {OutputFormat::Jsonl,
         jsonlRecord(row(1, "site.ru", "слон")) + jsonlRecord(broken) + "{\"li",
         (jsonlRecord(row(1, "site.ru", "слон")) + jsonlRecord(broken)).size(), false, 2, ""},
        {OutputFormat::Jsonl, jsonlRecord(broken) + "{}\n" + jsonlRecord(live), 0, false, 0,
         "line 2 is not a row of the checker"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::vector<std::size_t>> splits;
        for (std::size_t cut = 0; cut <= c.text.size(); ++cut) splits.push_back({cut});
        for (const std::size_t block : {1u, 2u, 3u, 7u}) {
            std::vector<std::size_t> cuts;
            for (std::size_t at = block; at < c.text.size(); at += block) cuts.push_back(at);
            splits.push_back(cuts);
        }
        for (const std::vector<std::size_t>& cuts : splits) {
            const Reading read = readInBlocks(c.text, c.format, cuts);
            SCOPED_TRACE(cuts.size() == 1 ? "cut at " + std::to_string(cuts[0]) : "in blocks");
            if (!c.failure.empty()) {
                EXPECT_TRUE(read.failure.starts_with(c.failure)) << read.failure;
                continue;
            }
            ASSERT_EQ(read.failure, "");
            EXPECT_EQ(read.head.keepBytes, c.keepBytes);
            EXPECT_EQ(read.head.hasHeader, c.format == OutputFormat::Csv && c.keepBytes > 0);
            EXPECT_EQ(read.head.liveColumn, c.live);
            ASSERT_EQ(read.rows.size(), c.rows);
            if (c.rows == 2) {
                EXPECT_EQ(read.rows, both);
            }
        }
    }
}

TEST(Jsonl, ARowCarriesItsVerdictsErrorAndEvidence) {
    RowReport r = row(7, "site.ru/\"q\"", "C# курсы\n");
    r.linkVerdict = "ошибка: запрос длиннее 400 знаков";
    r.error = "запрос длиннее 400 знаков";
    r.queries = {{"url:site.ru | url:www.site.ru", 200, 153, 1, "1700000000-abc", 12,
                  "7c0e1d2a-5f3b-4e6a-9d8c-0b1a2c3d4e5f"},
                 {"\"C# курсы\" url:site.ru", 0, 2, 1, "", std::nullopt, ""}};
    const std::string line = jsonlRecord(r);
    ASSERT_EQ(line.back(), '\n');
    ASSERT_EQ(line.find('\n'), line.size() - 1) << "one line per row";

    const nlohmann::json j = nlohmann::json::parse(line);
    EXPECT_EQ(j["line"], 7);
    EXPECT_EQ(j["page"], "site.ru/\"q\"");
    EXPECT_EQ(j["anchor"], "C# курсы\n");
    EXPECT_EQ(j["page_verdict"], "есть в индексе");
    EXPECT_EQ(j["link_verdict"], "ошибка: запрос длиннее 400 знаков");
    EXPECT_EQ(j["error"], "запрос длиннее 400 знаков");
    ASSERT_EQ(j["queries"].size(), 2u);
    EXPECT_EQ(j["queries"][0]["query"], "url:site.ru | url:www.site.ru");
    EXPECT_EQ(j["queries"][0]["check"], "page");
    // Verdicts asked with their own queries say nothing of where they came from.
    EXPECT_FALSE(j.contains("page_from") || j.contains("link_from") ||
                 j.contains("page_from_line") || j.contains("link_from_line"));
    EXPECT_EQ(j["queries"][0]["http_status"], 200);
    EXPECT_EQ(j["queries"][0]["ms"], 153);
    EXPECT_EQ(j["queries"][0]["reqid"], "1700000000-abc");
    EXPECT_EQ(j["queries"][0]["found"], 12);
    // The answer header's id, beside the document's: the service's support asks for it.
    EXPECT_EQ(j["queries"][0]["request_id"], "7c0e1d2a-5f3b-4e6a-9d8c-0b1a2c3d4e5f");
    EXPECT_NE(line.find("\"reqid\":\"1700000000-abc\",\"request_id\""), std::string::npos) << line;
    EXPECT_FALSE(j["queries"][1].contains("request_id"));
    EXPECT_FALSE(j["queries"][1].contains("reqid"));
    EXPECT_FALSE(j["queries"][1].contains("found"));

    EXPECT_TRUE(nlohmann::json::parse(jsonlRecord(row(1, "a", "b")))["error"].is_null());
    // Bytes that are not UTF-8 do not end the run.
    EXPECT_NO_THROW(nlohmann::json::parse(jsonlRecord(row(1, "bad\xFF", ""))));
}

TEST(Summary, CountsVerdictsErrorsAndRequests) {
    RunSummary summary;
    RowReport a = row(1, "a.ru", "x");
    RowReport b = row(2, "b.ru", "");
    b.pageVerdict = "нет в индексе";
    b.linkVerdict = "не проверялась";
    RowReport c = row(3, "c.ru", "y");
    c.linkVerdict = "ошибка: refused";
    c.error = "refused";
    for (const RowReport& r : {a, b, c}) summary.add(r);
    summary.setRequests(5);  // what the run sent, not what the rows' records hold
    EXPECT_EQ(summary.text(10, 61.4),
              "3 of 10 rows done; pages: 2 in the index, 1 not; links: 0 in the index, 1 not, "
              "0 only in incoming links; 1 row with errors; 5 requests; 1:01 elapsed");

    // A link found only in the text of links to the page is counted apart, not as found.
    RowReport d = row(4, "d.ru", "z");
    d.linkVerdict = "только во входящих ссылках";
    summary.add(d);
    EXPECT_EQ(summary.text(10, 62),
              "4 of 10 rows done; pages: 3 in the index, 1 not; links: 0 in the index, 1 not, "
              "1 only in incoming links; 1 row with errors; 5 requests; 1:02 elapsed");

    // A back end that pays per query adds what it sent against asking everything, before the
    // time.
    summary.setPaidQueries(4, 7);
    EXPECT_EQ(summary.text(10, 62),
              "4 of 10 rows done; pages: 3 in the index, 1 not; links: 0 in the index, 1 not, "
              "1 only in incoming links; 1 row with errors; 5 requests; paid queries: 4 sent, 7 "
              "asking everything; 1:02 elapsed");
    // Rows with the live check add their counts before the time; a failed check is an error.
    const auto withLive = [&](std::size_t line, std::string verdict, long status = 200,
                              std::string error = "") {
        RowReport r = row(line, "e.ru", "");
        r.live.emplace();
        r.live->verdict = std::move(verdict);
        r.live->status = status;
        r.live->error = error;
        r.error = error;
        return r;
    };
    for (const RowReport& r :
         {withLive(5, "есть"), withLive(6, "есть, но nofollow, в noindex"),
          withLive(7, "другой текст ссылки"), withLive(8, "нет ссылки"),
          withLive(9, "нет страницы (HTTP 410)", 410), withLive(10, "", 503, "HTTP 503")})
        summary.add(r);
    EXPECT_EQ(summary.text(10, 63),
              "10 of 10 rows done; pages: 9 in the index, 1 not; links: 0 in the index, 7 not, "
              "1 only in incoming links; 2 rows with errors; 5 requests; paid queries: 4 sent, 7 "
              "asking everything; live links: 1 found, 1 found but not counted, 1 other text, 1 "
              "missing, 1 page gone; 1:03 elapsed");
}

// With the history, the part of the changes: a run none of whose rows had an earlier check says
// so instead of counting nothing changed; once one row had one, the counts (its unchanged rows
// among them).
TEST(Summary, ChangesPartSaysWhenNoRowHadAnEarlierCheck) {
    const std::string head =
        "2 of 2 rows done; pages: 2 in the index, 0 not; links: 0 in the index, 2 not, 0 only in "
        "incoming links; 0 rows with errors; 0 requests; since the last check: ";
    RunSummary first;
    first.countChanges();
    for (const RowReport& r : {row(1, "a.ru", ""), row(2, "b.ru", "")}) first.add(r);
    EXPECT_EQ(first.text(2, 0), head + "no row had an earlier check; 0:00 elapsed");

    RunSummary later;
    later.countChanges();
    RowReport same = row(1, "a.ru", "");
    same.previous = PreviousCheck{"2026-12-01T09:30:00Z", "есть в индексе", std::nullopt, {}};
    for (const RowReport& r : {same, row(2, "b.ru", "")}) later.add(r);
    EXPECT_EQ(later.text(2, 0), head + "0 rows changed, 0 pages lost, 0 links lost; 0:00 elapsed");
}

// A run over a table with acceptors adds its part after the live links; rows without a target
// to look for are counted in the live part; a run without acceptors keeps its bytes.
TEST(Summary, AcceptorsPartAndRowsNotChecked) {
    const auto live = [](std::size_t line, std::string verdict, std::string acceptor) {
        RowReport r = row(line, "d" + std::to_string(line) + ".ru", "слон");
        r.live.emplace();
        r.live->verdict = std::move(verdict);
        r.live->status = 200;
        r.liveVerdict = r.live->verdict;
        r.link = LineLink{"https://" + r.page + "/", std::move(acceptor), {}, {}};
        return r;
    };
    const std::vector<RowReport> lists = {live(1, "есть", ""), live(2, "нет ссылки", "")};
    RunSummary table, plain;
    for (RowReport r : lists) {
        table.add(r);
        r.link.reset();
        plain.add(r);
    }
    const std::string expected =
        "2 of 2 rows done; pages: 2 in the index, 0 not; links: 0 in the index, 2 not, 0 only "
        "in incoming links; 0 rows with errors; 0 requests; live links: 1 found, 0 found but not "
        "counted, 0 other text, 1 missing, 0 pages gone; 0:01 elapsed";
    EXPECT_EQ(plain.text(2, 1), expected);
    EXPECT_EQ(table.text(2, 1), expected) << "a table without acceptors adds nothing";

    RunSummary summary;
    summary.countChanges();
    RowReport moved = live(1, "ссылка на другую страницу", "mysite.ru/shop");
    moved.previous = PreviousCheck{"2026-12-01T09:30:00Z", std::nullopt, std::nullopt, "есть"};
    RowReport unchecked = live(2, "не проверялась", "");
    unchecked.previous = PreviousCheck{"2026-12-01T09:30:00Z", std::nullopt, std::nullopt, "есть"};
    for (const RowReport& r :
         {moved, unchecked, live(3, "есть", "mysite.ru"), live(4, "ссылка на другую страницу",
                                                               "https://mysite.ru/a")})
        summary.add(r);
    EXPECT_EQ(summary.text(4, 2),
              "4 of 4 rows done; pages: 4 in the index, 0 not; links: 0 in the index, 4 not, 0 "
              "only in incoming links; 0 rows with errors; 0 requests; live links: 1 found, 0 "
              "found but not counted, 0 other text, 0 missing, 0 pages gone, 1 not checked; "
              "acceptors: 2 other page; since the last check: 1 row changed, 0 pages lost, 0 "
              "links lost, 1 live link lost; 0:02 elapsed");
    EXPECT_EQ(summary.liveLinksLost(), 1u);
}

// One holder at a time: a second lock on the same output (another open of the file, as another
// process makes) is refused and told who holds it; the end of the holder removes the file, and
// a lock file that nobody holds is taken over. A device has no lock file.
TEST(OutputLock, OneHolderAtATime) {
    test::TempDir dir;
    const std::string out = dir.file("out.csv");
    {
        OutputLock first(out);
        ASSERT_EQ(first.state(), OutputLock::State::Held) << first.error();
        EXPECT_EQ(test::readFile(out + ".lock"), std::to_string(::getpid()) + "\n");
        OutputLock second(out);
        EXPECT_EQ(second.state(), OutputLock::State::Taken);
        EXPECT_EQ(second.holder(), ::getpid());
        OutputLock moved = std::move(first);
        EXPECT_EQ(OutputLock(out).state(), OutputLock::State::Taken) << "the lock moves whole";
    }
    EXPECT_FALSE(std::filesystem::exists(out + ".lock"));

    test::writeFile(out + ".lock", "4194301\n");  // a run killed while it held it
    {
        OutputLock taken(out);
        EXPECT_EQ(taken.state(), OutputLock::State::Held);
        EXPECT_EQ(test::readFile(out + ".lock"), std::to_string(::getpid()) + "\n");
    }
    EXPECT_FALSE(std::filesystem::exists(out + ".lock"));

    EXPECT_EQ(OutputLock("/dev/null").state(), OutputLock::State::NotAFile);
    const OutputLock nowhere(dir.file("missing/out.csv"));
    EXPECT_EQ(nowhere.state(), OutputLock::State::Failed);
    EXPECT_EQ(nowhere.error(),
              "cannot write " + dir.file("missing/out.csv.lock") + ": No such file or directory");
}
