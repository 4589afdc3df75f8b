// The table of placed links: CSV and XLSX tables as spreadsheets and people write them, and
// hostile files that must stop the reading with a reason and bounded memory.
#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <zip.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "TableRead.h"
#include "TestSupport.h"
#include "base/Lines.h"
#include "table/LinkTable.h"
#include "table/XlsxTable.h"

namespace veldorik {
namespace {

using test::Read;
using test::readTable;
using test::TempDir;
using test::writeFile;
using test::writeZip;

// The first sheet is tied to rId7 and the second to rId1, the reverse of what the names suggest. A
// reader must look the id up in kRels, which leads to data.xml; opening sheet1.xml by habit would
// give the wrong table.
const std::string kWorkbook =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships">
<workbookPr/><sheets><sheet name="Ссылки" sheetId="1" r:id="rId7"/><sheet name="B" sheetId="2" r:id="rId1"/></sheets></workbook>)";
// The two sheet targets are written in both permitted ways: rId1 relative to the xl folder, rId7
// as an absolute path from the root of the archive. The ids are also out of order, so position in
// the list says nothing.
const std::string kRels =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">
<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>
<Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/xl/worksheets/data.xml"/>
<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="styles.xml"/>
<Relationship Id="rId4" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>
</Relationships>)";
// Style 0: general; 1: built-in date 14; 2: custom "dd.mm.yyyy"; 3: custom "0.00 \"d\"" (no
// date: the d is quoted); 4: custom [Red]0 (no date: the d of Red is in brackets).
const std::string kStyles =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<numFmts count="3"><numFmt numFmtId="164" formatCode="dd.mm.yyyy"/><numFmt numFmtId="165" formatCode="0.00 &quot;d&quot;"/><numFmt numFmtId="166" formatCode="[Red]0"/></numFmts>
<cellStyleXfs count="1"><xf numFmtId="14"/></cellStyleXfs>
<cellXfs count="5"><xf numFmtId="0"/><xf numFmtId="14"/><xf numFmtId="164"/><xf numFmtId="165"/><xf numFmtId="166"/></cellXfs>
</styleSheet>)";
// Cells name these strings by position from 0: "URL донора", "  Куда ведёт ", "Анкор", "купить
// слона", an empty one, "Цена". String 3 is joined from two runs, and its phonetic reading in rPh
// must stay out of the text. The empty si still takes number 4; dropping it would move "Цена" from
// 5 to 4.
const std::string kStrings =
    R"(<?xml version="1.0" encoding="UTF-8"?>
<sst xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">
<si><t>URL донора</t></si><si><t xml:space="preserve">  Куда ведёт </t></si><si><r><t>Анкор</t></r></si>
<si><r><t>купить </t></r><r><rPr><b/></rPr><t>слона</t></r><rPh><t>ふりがな</t></rPh></si><si/>
<si><t>Цена</t></si></sst>)";

// The rows are pasted in as they are, without escaping, so the caller passes finished XML. That
// also lets a test pass broken XML on purpose.
std::string sheetXml(const std::string& rows) {
    return R"(<?xml version="1.0" encoding="UTF-8"?>
<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
           rows + "</sheetData></worksheet>";
}

// The order of the parts is relied on: tests change the workbook as the first part and the shared
// strings as number 3, and remove the sheet as the last. A new part must not shift these. The
// sheet1.xml here is a decoy whose donor, wrong.ru, would show up in the results if the reader
// took the wrong sheet.
std::vector<std::pair<std::string, std::string>> workbookParts(const std::string& sheet) {
    return {{"xl/workbook.xml", kWorkbook},
            {"xl/_rels/workbook.xml.rels", kRels},
            {"xl/styles.xml", kStyles},
            {"xl/sharedStrings.xml", kStrings},
            {"xl/worksheets/sheet1.xml", sheetXml(R"(<row r="1"><c t="inlineStr"><is><t>Page</t></is></c></row><row r="2"><c t="inlineStr"><is><t>wrong.ru</t></is></c></row>)")},
            {"xl/worksheets/data.xml", sheet}};
}

TEST(CsvTable, HeadersSeparatorsAndLineBreaksInEveryCombination) {
    struct Case {
        std::string name, text;
    };
    const std::string ru = "Страница;Куда ведёт;Анкор;Цена\r\n";
    // Every case must give the same two rows, so one set of checks serves them all. Between them
    // the texts end lines with CR LF, LF and a lone CR, and the comma case has no line break after
    // its last row. The tab case even mixes LF and CR in one file.
    const std::vector<Case> cases = {
        {"semicolon, CR LF, Russian", ru + "d.ru/a;mysite.ru/;купить слона;1500\r\nd.ru/b;;;\r\n"},
        {"semicolon with a byte-order mark",
         "\xEF\xBB\xBF" + ru + "d.ru/a;mysite.ru/;купить слона;1500\nd.ru/b;;;\n"},
        {"comma, English, upper case and spaces",
         " SOURCE URL , Target URL,ANCHOR , Цена\nd.ru/a,mysite.ru/,купить слона,1500\nd.ru/b,,,"},
        {"tab, the tool's own names", "live_link\ttarget_url\ttarget_anchor\tЦена\n"
                                      "d.ru/a\tmysite.ru/\tкупить слона\t1500\rd.ru/b\t\t\t\r"},
        {"semicolon wins over commas inside the header's quotes",
         "\"Донор, он же страница\";Донор;Акцептор;Текст ссылки;Цена\n"
         "x;d.ru/a;mysite.ru/;купить слона;1500\nx;d.ru/b;;;\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file("t.csv"), c.text);
        const Read got = readTable(dir.file("t.csv"));
        ASSERT_FALSE(got.openError) << *got.openError;
        EXPECT_FALSE(got.error);
        ASSERT_EQ(got.rows.size(), 2u);
        EXPECT_EQ(got.rows[0].row, 2u);
        EXPECT_EQ(got.rows[0].donor, "d.ru/a");
        EXPECT_EQ(got.rows[0].acceptor, "mysite.ru/");
        EXPECT_EQ(got.rows[0].anchor, "купить слона");
        EXPECT_EQ(got.rows[1].row, 3u);
        EXPECT_EQ(got.rows[1].donor, "d.ru/b");
        EXPECT_EQ(got.rows[1].acceptor, "");
        ASSERT_FALSE(got.columns.otherHeaders().empty());
        // The price is looked for at the end because the last case has one more unrecognised
        // column, "Донор, он же страница", in front. That header merely contains an accepted name,
        // which does not make it the donor column.
        EXPECT_EQ(got.columns.otherHeaders().back(), "Цена");
        EXPECT_EQ(got.rows[0].others.back(), "1500");
        EXPECT_TRUE(got.warnings.empty());
    }
}

TEST(CsvTable, QuotedFieldsSpanLinesAndKeepSeparatorsAndQuotes) {
    TempDir dir;
    // The header makes the comma the separator, so the semicolon in "a;b" is plain text. In the
    // first anchor the doubled quotes stand for single ones, and the comma and the LF inside the
    // quotes belong to the cell. The CR LF within the second note must come back unchanged, not
    // shortened to LF.
    writeFile(dir.file("t.csv"),
              "Page,Anchor,Note\r\n"
              "d.ru/1,\"купить\nслона, \"\"дёшево\"\"\",\"a;b\"\r\n"
              "\r\n"
              "d.ru/2,\"\",\"line one\r\nline two\"\r\n"
              "d.ru/3,plain,\r\n");
    const Read got = readTable(dir.file("t.csv"));
    ASSERT_FALSE(got.openError) << *got.openError;
    ASSERT_EQ(got.rows.size(), 3u);
    EXPECT_EQ(got.rows[0].anchor, "купить\nслона, \"дёшево\"");
    EXPECT_EQ(got.rows[0].others, std::vector<std::string>{"a;b"});
    EXPECT_EQ(got.rows[1].others, std::vector<std::string>{"line one\r\nline two"});
    // Rows count as a spreadsheet shows them: a quoted line break is inside a row, an empty
    // line is a row, the LF of a CR LF is none.
    EXPECT_EQ(got.rows[0].row, 2u);
    // Traced: the header is row 1, the record with the quoted LF is row 2, the empty line is row
    // 3, so d.ru/2 is row 4 and, despite its own quoted line break, d.ru/3 is row 5.
    EXPECT_EQ(got.rows[1].row, 4u);
    EXPECT_EQ(got.rows[2].row, 5u);
    EXPECT_EQ(got.rows[2].anchor, "plain");
}

TEST(CsvTable, Windows1251IsReadWhenAskedAndRefusedOtherwise) {
    TempDir dir;
    writeFile(dir.file("t.csv"),
              test::cp("Донор;Анкор\nd.ru/1;x\nd.ru/2;купить слона\n"));
    // The second argument asks for Windows-1251. The same file is read again below without it, so
    // only the argument decides between reading and refusal.
    const Read asked = readTable(dir.file("t.csv"), true);
    ASSERT_FALSE(asked.openError) << *asked.openError;
    ASSERT_EQ(asked.rows.size(), 2u);
    EXPECT_EQ(asked.rows[1].anchor, "купить слона");

    // Here the header itself holds Cyrillic bytes, so the table fails while it is being opened and
    // the reason arrives in openError. In late.csv the header is ASCII: opening succeeds, and the
    // bad row 3 is reported in error after one good row.
    const Read refused = readTable(dir.file("t.csv"));
    ASSERT_TRUE(refused.openError);
    EXPECT_EQ(*refused.openError, dir.file("t.csv") +
                                      " row 1 is not UTF-8; for a Windows-1251 table add "
                                      "--encoding cp1251.");
    // Not UTF-8 further down: the rows before it come, then the error names the row.
    writeFile(dir.file("late.csv"), "Page;Anchor\nd.ru/1;x\nd.ru/2;" + test::cp("слон") + "\n");
    const Read late = readTable(dir.file("late.csv"));
    ASSERT_FALSE(late.openError);
    EXPECT_EQ(late.rows.size(), 1u);
    ASSERT_TRUE(late.error);
    EXPECT_NE(late.error->find("row 3 is not UTF-8"), std::string::npos) << *late.error;
}

TEST(LinkTable, WithoutDonorColumnNamesTheHeadersFoundAndAccepted) {
    TempDir dir;
    // A bare "URL" is not an accepted donor header, since it could name either page. The XLSX
    // table takes its second and third headers from shared strings 2 and 5, so both files have the
    // same three headers and must give the same message apart from the path.
    writeFile(dir.file("t.csv"), "URL;Анкор;Цена\nd.ru;x;1\n");
    writeZip(dir.file("t.xlsx"),
             workbookParts(sheetXml(R"(<row r="1"><c t="inlineStr"><is><t>URL</t></is></c><c t="s"><v>2</v></c><c t="s"><v>5</v></c></row>)")));
    for (const char* name : {"t.csv", "t.xlsx"}) {
        SCOPED_TRACE(name);
        const Read got = readTable(dir.file(name));
        ASSERT_TRUE(got.openError);
        EXPECT_EQ(*got.openError,
                  dir.file(name) +
                      " has no column of donor pages. Its headers: \"URL\", \"Анкор\", \"Цена\". "
                      "The donor column is headed one of: \"Страница\", \"Донор\", \"URL "
                      "донора\", \"Где размещена\", \"Page\", \"Donor\", \"Source URL\", "
                      "\"live_link\".");
    }
    // After the byte-order mark there are only blank lines. They are not taken for a header row,
    // so the file counts as empty instead of lacking a donor column.
    writeFile(dir.file("empty.csv"), "\xEF\xBB\xBF\n\n");
    EXPECT_EQ(readTable(dir.file("empty.csv")).openError.value_or(""),
              dir.file("empty.csv") + " is empty: a table of links begins with a row of headers.");
}

TEST(LinkTable, ColumnsFoundByAnyOfTheirNamesAndTheFirstOfTwoWins) {
    struct Case {
        std::string header;
        std::size_t donor;
        std::optional<std::size_t> acceptor, anchor;
    };
    // Columns are counted from 0. Case and outer spaces do not matter, and "ведет" is accepted as
    // well as "ведёт". In the third header "Страница" (2) and "Page" (3) both name the donor, and
    // "Target" (1) and "Acceptor" (4) both name the acceptor; the leftmost is taken each time.
    const std::vector<Case> cases = {
        {"Где размещена;Куда ведет;текст ссылки", 0, 1, 2},
        {"Цена;  ЦЕЛЕВАЯ СТРАНИЦА ;DONOR", 2, 1, std::nullopt},
        {"Анкор;Target;Страница;Page;Acceptor", 2, 1, 0},
        {"url донора", 0, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.header);
        TempDir dir;
        writeFile(dir.file("t.csv"), c.header + "\n");
        const Read got = readTable(dir.file("t.csv"));
        ASSERT_FALSE(got.openError) << *got.openError;
        EXPECT_EQ(got.columns.donor, c.donor);
        EXPECT_EQ(got.columns.acceptor, c.acceptor);
        EXPECT_EQ(got.columns.anchor, c.anchor);
    }
}

TEST(LinkTable, RowsWithoutDonorAreSkippedWithAWarningAndBlankRowsQuietly) {
    TempDir dir;
    // Row 3 has an anchor but only spaces for a donor, so something would be lost and a warning is
    // due. Row 4 holds nothing but separators and row 5 nothing at all; both pass without a word,
    // yet both still count in the row numbers.
    writeFile(dir.file("t.csv"), "Донор;Анкор\nd.ru/1;a\n  ;без донора\n;;\n\nd.ru/2;b\n");
    const Read got = readTable(dir.file("t.csv"));
    ASSERT_EQ(got.rows.size(), 2u);
    EXPECT_EQ(got.rows[1].row, 6u);  // the empty line is row 5, as a spreadsheet shows it
    EXPECT_EQ(got.warnings,
              std::vector<std::string>{dir.file("t.csv") +
                                       " row 3 has no donor page and is skipped."});
}

TEST(LinkTable, DonorKeptAsWrittenAndGivenAsTheListsHoldIt) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"https://www.d.ru/p", "d.ru/p"},   {"http://d.ru/p?q=1", "d.ru/p?q=1"},
        {"WWW.D.ru/p", "D.ru/p"},           {"d.ru/go?u=https://x.ru", "d.ru/go?u=https://x.ru"},
        {"  https://сайт.рф/  ", "сайт.рф/"}, {"www.", "www."},
    };
    for (const auto& [donor, listed] : cases) EXPECT_EQ(listedPage(donor), listed) << donor;

    TempDir dir;
    writeFile(dir.file("t.csv"), "Page\n https://www.d.ru/p \n");
    const Read got = readTable(dir.file("t.csv"));
    ASSERT_EQ(got.rows.size(), 1u);
    EXPECT_EQ(got.rows[0].donor, "https://www.d.ru/p");
    EXPECT_EQ(got.rows[0].donorListed, "d.ru/p");
}

TEST(LinkTable, LongCellsAreCutAtACharacterAndEndlessLinesStopTheReading) {
    TempDir dir;
    // 'ж' takes two bytes: a cut by bytes would fall inside one.
    const std::string longAnchor = "a" + std::string(3000, ' ') + [] {
        std::string s;
        for (int i = 0; i < 2000; ++i) s += "ж";
        return s;
    }();
    writeFile(dir.file("t.csv"), "Page;Anchor\nd.ru;" + longAnchor + "\n");
    const Read got = readTable(dir.file("t.csv"));
    ASSERT_EQ(got.rows.size(), 1u);
    // The anchor has 3001 one-byte characters followed by 2000 two-byte ones. With the limit of
    // 4096 characters that the warning names, 4096 - 3001 = 1095 of the "ж" remain, which is 3001
    // + 2190 = 5191 bytes. The long run of spaces inside the cell is kept and counted too.
    EXPECT_EQ(got.rows[0].anchor, longAnchor.substr(0, 3001 + 2 * (kMaxLineLength - 3001)));
    EXPECT_EQ(got.warnings,
              std::vector<std::string>{dir.file("t.csv") +
                                       " row 2: the cell of column \"Anchor\" is longer than "
                                       "4096 characters and is cut there."});

    // Neither input may be read to its end: /dev/zero has none, and it never yields a line break.
    // The reader has to give up by the amount read, not by the file's size.
    for (const std::string& path : {std::string("/dev/zero"), dir.file("quoted.csv")}) {
        SCOPED_TRACE(path);
        if (path != "/dev/zero") {
            // A quoted field that never closes, its lines short: the row's length stops it.
            std::string text = "Page;Anchor\nd.ru;\"";
            // 300000 lines of 5 bytes make 1500000 bytes, well over the 1 MiB (1048576 bytes)
            // allowed. A limit on single lines would miss this, since each is short and only the
            // open quote joins them into one row.
            for (int i = 0; i < 300000; ++i) text += "line\n";
            writeFile(path, text);
        }
        const Read endless = readTable(path);
        // The refusal may come while the header is read or later among the rows, so whichever of
        // the two reasons is set is used.
        const std::string said = endless.openError.value_or(endless.error.value_or(""));
        EXPECT_NE(said.find("runs past 1 MiB without a line break"), std::string::npos) << said;
    }
}

// A table made by a hand-written workbook, so that every kind of cell is there as the file
// format allows it: shared strings with runs and a phonetic reading, inline strings, numbers,
// dates by built-in and custom formats, booleans, formulas with cached values, errors, and
// rows and cells left out.
TEST(XlsxTable, EveryKindOfCellReadsAsASpreadsheetShowsIt) {
    TempDir dir;
    // Row 2 has no B cell, so the references must place the later cells; counting alone would move
    // the anchor into the acceptor column. Row 8 has no cells and row 9 only a styled empty one,
    // so neither yields a row. The last row and its cells carry no references: it follows row 9
    // and becomes row 10, and its empty second cell still takes a place, which puts "третий" in
    // the third column.
    writeZip(dir.file("t.xlsx"), workbookParts(sheetXml(R"(
<row r="1" spans="1:6"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>2</v></c><c r="D1" t="s"><v>5</v></c><c r="E1" t="inlineStr"><is><t>Дата</t></is></c><c r="F1" t="inlineStr"><is><r><t>Опла</t></r><r><t>чено</t></r></is></c></row>
<row r="2"><c r="A2" t="inlineStr"><is><t>https://www.d.ru/a</t></is></c><c r="C2" t="s"><v>3</v></c><c r="D2"><v>1500</v></c><c r="E2" s="1"><v>45292</v></c><c r="F2" t="b"><v>1</v></c></row>
<row r="3"><c r="A3" t="str"><f>LOWER("D.RU/B")</f><v>d.ru/b</v></c><c r="B3" t="s"><v>4</v></c><c r="D3" s="3"><f>0.1+0.2</f><v>0.30000000000000004</v></c><c r="E3" s="2"><v>45658.75</v></c><c r="F3" t="b"><v>0</v></c></row>
<row r="7"><c r="A7" t="inlineStr"><is><t>d.ru/c</t></is></c><c r="D7" t="e"><v>#N/A</v></c><c r="E7" s="4"><v>42</v></c><c r="F7" t="d"><v>2024-03-05T00:00:00</v></c></row>
<row r="8" s="1" customFormat="1"/><row r="9"><c r="A9" s="2"/></row>
<row><c t="inlineStr"><is><t>d.ru/d</t></is></c><c/><c t="inlineStr"><is><t>третий</t></is></c></row>
)")));
    const Read got = readTable(dir.file("t.xlsx"));
    ASSERT_FALSE(got.openError) << *got.openError;
    ASSERT_FALSE(got.error) << *got.error;
    EXPECT_EQ(got.columns.headers, (std::vector<std::string>{"URL донора", "Куда ведёт", "Анкор",
                                                             "Цена", "Дата", "Оплачено"}));
    ASSERT_EQ(got.rows.size(), 4u);
    // Flattens a row into one list, so that a failed comparison prints the whole row with its
    // number, not a single cell.
    const auto row = [&](std::size_t i) {
        const TableRow& r = got.rows[i];
        std::vector<std::string> cells = {std::to_string(r.row), r.donor, r.donorListed,
                                          r.acceptor, r.anchor};
        cells.insert(cells.end(), r.others.begin(), r.others.end());
        return cells;
    };
    using Cells = std::vector<std::string>;
    // The serial 45292 becomes a date only because style 1 is a date format. The empty text before
    // the anchor is the acceptor cell that the row leaves out.
    EXPECT_EQ(row(0), (Cells{"2", "https://www.d.ru/a", "d.ru/a", "", "купить слона", "1500",
                             "2024-01-01", "TRUE"}));
    // 0.30000000000000004 is shown as 0.3, without the noise of binary fractions. The serial
    // 45658.75 carries a time of day, which is dropped. The donor is the value stored with its
    // formula; the formula itself is not worked out.
    EXPECT_EQ(row(1), (Cells{"3", "d.ru/b", "d.ru/b", "", "", "0.3", "2025-01-01", "FALSE"}));
    // 42 stays a number although its cell has a style, because that format is no date. The cell of
    // type d holds its date as text, and only the day is kept.
    EXPECT_EQ(row(2), (Cells{"7", "d.ru/c", "d.ru/c", "", "", "#N/A", "42", "2024-03-05"}));
    EXPECT_EQ(row(3), (Cells{"10", "d.ru/d", "d.ru/d", "", "третий", "", "", ""}));
}

TEST(XlsxTable, DatesAndFormatsAndReferences) {
    struct DateCase {
        double serial;
        bool date1904;
        std::string date;
    };
    // The 1900 calendar of spreadsheets has a 29 February 1900 that never existed, as serial 60.
    // So 59 is 28 February and 61 is 1 March, and every later serial is one higher than a true
    // count of days. The 1904 calendar starts at 0 and runs 1462 days behind: 43830 + 1462 =
    // 45292, the same day in both. A fraction, as in 45292.99, never rounds up to the next day.
    for (const DateCase& c : std::vector<DateCase>{{1, false, "1900-01-01"},
                                                   {59, false, "1900-02-28"},
                                                   {61, false, "1900-03-01"},
                                                   {45292.99, false, "2024-01-01"},
                                                   {0, true, "1904-01-01"},
                                                   {43830, true, "2024-01-01"}})
        EXPECT_EQ(serialDate(c.serial, c.date1904), c.date) << c.serial;

    // A workbook that counts days from 1904, as older Mac spreadsheets save them.
    TempDir dir;
    auto parts = workbookParts(sheetXml(
        R"(<row r="1"><c t="inlineStr"><is><t>Page</t></is></c><c t="inlineStr"><is><t>Дата</t></is></c></row>)"
        R"(<row r="2"><c t="inlineStr"><is><t>d.ru</t></is></c><c s="1"><v>43830</v></c></row>)"));
    std::string& workbook = parts[0].second;
    // 13 is the length of "<workbookPr/>", and the two must change together. If the text were not
    // in kWorkbook, find would return npos and replace would throw. The parts are copies, so the
    // shared constant stays as it is for other tests.
    workbook.replace(workbook.find("<workbookPr/>"), 13, R"(<workbookPr date1904="1"/>)");
    writeZip(dir.file("t.xlsx"), parts);
    const Read got = readTable(dir.file("t.xlsx"));
    ASSERT_EQ(got.rows.size(), 1u);
    EXPECT_EQ(got.rows[0].others, std::vector<std::string>{"2024-01-01"});

    struct FormatCase {
        int id;
        std::string code;
        bool date;
    };
    // Built-in formats come without a code and are judged by their number; those numbered 164 are
    // judged by their code. The bracketed locale in "[$-419]d mmmm yyyy" neither makes nor
    // prevents a date. In "0\\d" the format's backslash makes the d a literal letter, so it is a
    // number.
    for (const FormatCase& c : std::vector<FormatCase>{{14, "", true},
                                                       {22, "", true},
                                                       {47, "", true},
                                                       {2, "", false},
                                                       {49, "", false},
                                                       {164, "[$-419]d mmmm yyyy", true},
                                                       {164, "hh:mm", true},
                                                       {164, "# ##0 \"руб.\"", false},
                                                       {164, "[Red]0.00", false},
                                                       {164, "0\\d", false},
                                                       {164, "General", false}})
        EXPECT_EQ(isDateFormat(c.id, c.code), c.date) << c.id << " " << c.code;

    // Columns count from 0 and letters may be in either case. AA is 1 * 26 + 1 = 27, so index 26.
    // XFD is 24 * 676 + 6 * 26 + 4 = 16384, the last column an XLSX sheet can have; XFE lies
    // beyond it and gives nothing, as does a reference that does not begin with letters.
    for (const auto& [ref, column] : std::vector<std::pair<std::string, std::optional<std::size_t>>>{
             {"A1", 0}, {"b7", 1}, {"Z1", 25}, {"AA10", 26}, {"XFD1", 16383}, {"XFE1", std::nullopt},
             {"1A", std::nullopt}, {"", std::nullopt}})
        EXPECT_EQ(referenceColumn(ref), column) << ref;
}

// Workbooks made by two spreadsheet writers that are not ours: libxlsxwriter (shared strings,
// and inline strings in its constant-memory mode) and openpyxl.
TEST(XlsxTable, WorkbooksOfOtherWritersRead) {
    for (const bool constantMemory : {false, true}) {
        SCOPED_TRACE(constantMemory ? "libxlsxwriter, constant memory" : "libxlsxwriter");
        TempDir dir;
        const std::string path = dir.file("t.xlsx");
        lxw_workbook_options options{};
        options.constant_memory = constantMemory ? LXW_TRUE : LXW_FALSE;
        lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
        ASSERT_NE(book, nullptr);
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Лист1");
        workbook_add_worksheet(book, "Лист2");
        lxw_format* date = workbook_add_format(book);
        format_set_num_format(date, "dd.mm.yyyy");
        const char* headers[] = {"Страница", "Целевая страница", "Текст ссылки", "Дата", "Цена",
                                 "Оплачено", "Итого"};
        // In constant-memory mode libxlsxwriter keeps only the current row, so cells must be
        // written row by row from the top. New writes belong in that order, or they are lost in
        // that mode.
        for (lxw_col_t c = 0; c < 7; ++c) worksheet_write_string(sheet, 0, c, headers[c], nullptr);
        worksheet_write_string(sheet, 1, 0, "d.ru/1", nullptr);
        worksheet_write_string(sheet, 1, 1, "https://mysite.ru/shop", nullptr);
        // Written as a string, this must come back as text with its equals sign, not be taken for
        // a formula.
        worksheet_write_string(sheet, 1, 2, "=купить", nullptr);
        lxw_datetime when = {2024, 12, 31, 0, 0, 0};
        worksheet_write_datetime(sheet, 1, 3, &when, date);
        worksheet_write_number(sheet, 1, 4, 1234.5, nullptr);
        worksheet_write_boolean(sheet, 1, 5, 1, nullptr);
        // The last argument is the result stored beside the formula, 1234.5 * 2 = 2469. The reader
        // is expected to return that stored value.
        worksheet_write_formula_num(sheet, 1, 6, "=E2*2", nullptr, 2469);
        // The library counts rows from 0, so this is row 4 of the sheet. Row 3 is never written,
        // and the number reported below shows that the gap is counted.
        worksheet_write_string(sheet, 3, 0, "d.ru/3", nullptr);
        // The file is written only on closing, so this has to come before the reading. It also
        // frees the workbook with its sheets and formats, and none of these pointers may be used
        // afterwards.
        ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);

        const Read got = readTable(path);
        ASSERT_FALSE(got.openError) << *got.openError;
        ASSERT_FALSE(got.error) << *got.error;
        ASSERT_EQ(got.rows.size(), 2u);
        EXPECT_EQ(got.rows[0].acceptor, "https://mysite.ru/shop");
        EXPECT_EQ(got.rows[0].anchor, "=купить");
        EXPECT_EQ(got.rows[0].others,
                  (std::vector<std::string>{"2024-12-31", "1234.5", "TRUE", "2469"}));
        EXPECT_EQ(got.rows[1].row, 4u);
        EXPECT_EQ(got.rows[1].donor, "d.ru/3");
    }

    TempDir dir;
    // The double braces around "date" make a JSON object, which tells a date apart from a plain
    // string, while each list of six values stays an array. The third row has an anchor but no
    // donor, so it must be skipped with a warning, and d.ru/2 keeps its number 4.
    const nlohmann::json rows = {
        {"live_link", "target_url", "target_anchor", "price", "placed", "ok"},
        {"https://d.ru/1", "mysite.ru", "слон", 1500, {{"date", "2024-02-29"}}, true},
        {nullptr, nullptr, "no donor", nullptr, nullptr, nullptr},
        {"d.ru/2", nullptr, nullptr, 0.25, nullptr, false},
    };
    writeFile(dir.file("rows.json"), rows.dump());
    // The paths stand in single quotes for the shell, so that a space in the temporary folder's
    // name does not split them.
    const std::string command = VELDORIK_SYSTEM_PYTHON " " VELDORIK_TEST_SCRIPTS "/make_table_xlsx.py '" +
                                dir.file("t.xlsx") + "' '" + dir.file("rows.json") + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Read got = readTable(dir.file("t.xlsx"));
    ASSERT_FALSE(got.openError) << *got.openError;
    ASSERT_FALSE(got.error) << *got.error;
    ASSERT_EQ(got.rows.size(), 2u);
    EXPECT_EQ(got.rows[0].donor, "https://d.ru/1");
    EXPECT_EQ(got.rows[0].acceptor, "mysite.ru");
    EXPECT_EQ(got.rows[0].anchor, "слон");
    EXPECT_EQ(got.rows[0].others, (std::vector<std::string>{"1500", "2024-02-29", "TRUE"}));
    EXPECT_EQ(got.rows[1].row, 4u);
    EXPECT_EQ(got.rows[1].others, (std::vector<std::string>{"0.25", "", "FALSE"}));
    EXPECT_EQ(got.warnings, std::vector<std::string>{dir.file("t.xlsx") +
                                                     " row 3 has no donor page and is skipped."});
}

TEST(XlsxTable, HostileWorkbooksStopWithTheReason) {
    TempDir dir;
    const std::string header = R"(<row r="1"><c t="inlineStr"><is><t>Page</t></is></c></row>)";
    // A sheet that unpacks past the cap: its rows, then empty elements past the cap, deflated
    // a thousandfold.
    std::string bomb = sheetXml(header);
    // The closing tag is cut off so that the filler goes inside the root element and the sheet
    // stays well-formed. The refusal can then come only from the size.
    bomb.resize(bomb.size() - std::string_view("</worksheet>").size());
    bomb += "<extLst>";
    // Each "<x/>" is four bytes, so a quarter of the cap plus one passes it by the filler alone:
    // with 64 MiB, 16777217 elements make 67108868 bytes against 67108864.
    for (std::size_t n = 0; n < kMaxPartBytes / 4 + 1; ++n) bomb += "<x/>";
    bomb += "</extLst></worksheet>";
    std::string manyStrings = "<sst>";
    const std::string chunk(1 << 20, 'x');
    // The loop includes its upper bound: for 32 MiB it runs from 0 to 32 and adds 33 strings of 1
    // MiB. That is over the limit for strings but well under the 64 MiB for a part, so the message
    // must be the one about shared strings.
    for (std::size_t i = 0; i <= (kMaxSharedStrings >> 20); ++i) manyStrings += "<si><t>" + chunk + "</t></si>";
    manyStrings += "</sst>";
    auto withStrings = workbookParts(sheetXml(header));
    withStrings[3].second = manyStrings;
    // The "is" element is never closed before "</c>", so the XML breaks within row 2 and the row
    // must not be delivered half read.
    auto badXml = workbookParts(sheetXml(header + R"(<row r="2"><c t="inlineStr"><is><t>d.ru</t></c></row>)"));
    auto noSheet = workbookParts(sheetXml(header));
    // Removes data.xml, the sheet the workbook names first. The decoy sheet1.xml is still in the
    // archive and must not be read in its place.
    noSheet.pop_back();
    auto noWorkbook = workbookParts(sheetXml(header));
    noWorkbook.erase(noWorkbook.begin());
    auto badString = workbookParts(sheetXml(header + R"(<row r="2"><c t="s"><v>99</v></c></row>)"));
    // Only three rows are present, but the last one claims number 1000001. The limit is therefore
    // on the row number, not on how many rows the file holds; the good row 2 before it is still
    // delivered, hence the 1 expected for this case.
    auto tooManyRows = workbookParts(sheetXml(header + R"(<row r="2"><c t="inlineStr"><is><t>d.ru</t></is></c></row><row r="1000001"><c t="inlineStr"><is><t>d.ru</t></is></c></row>)"));

    struct Case {
        std::string name;
        std::vector<std::pair<std::string, std::string>> parts;
        std::string said;
        std::size_t rows = 0;
    };
    const std::vector<Case> cases = {
        {"bomb", workbookParts(bomb), ": xl/worksheets/data.xml unpacks to more than 64 MiB."},
        {"strings", withStrings, ": the shared strings take more than 32 MiB."},
        {"badxml", badXml, ": xl/worksheets/data.xml is not well-formed XML (line 2: ", 0},
        {"nosheet", noSheet, " is not an XLSX workbook: xl/worksheets/data.xml is missing."},
        {"noworkbook", noWorkbook, " is not an XLSX workbook: xl/workbook.xml is missing."},
        {"badstring", badString, " is not an XLSX workbook: row 2 names a shared string the "
                                 "workbook lacks."},
        {"rows", tooManyRows, ": the sheet has more than 1000000 rows.", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file(c.name + ".xlsx");
        writeZip(path, c.parts);
        const Read got = readTable(path);
        const std::string said = got.openError.value_or(got.error.value_or(""));
        EXPECT_EQ(said.substr(0, path.size() + c.said.size()), path + c.said) << said;
        EXPECT_EQ(got.rows.size(), c.rows);
    }
    // The reverse of the case below: the name promises a workbook, but the content is plain text.
    // It is refused with a reason and not read as CSV, though as CSV it would make a valid table.
    writeFile(dir.file("text.xlsx"), "Page\nd.ru\n");
    EXPECT_EQ(readTable(dir.file("text.xlsx")).openError.value_or(""),
              dir.file("text.xlsx") + " is not an XLSX workbook: it is not a zip archive.");
    // A zip archive read by its first bytes whatever its name says.
    writeZip(dir.file("named.csv"), workbookParts(sheetXml(header + R"(<row r="2"><c t="inlineStr"><is><t>d.ru</t></is></c></row>)")));
    EXPECT_EQ(readTable(dir.file("named.csv")).rows.size(), 1u);
}

}  // namespace
}  // namespace veldorik
