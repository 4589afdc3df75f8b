// Tables of links as they come from spreadsheets other than the plain ones: a quote left open,
// UTF-16 text ("Unicode text"), workbooks whose first sheet is hidden or a chart, cell references
// past the sheet's edge, and files of kinds not read here (.xls, .ods, a workbook under a
// password), each told as such.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "TableRead.h"
#include "TestSupport.h"
#include "table/XlsxTable.h"

namespace veldorik {
namespace {

using test::Read;
using test::readTable;
using test::TempDir;
using test::writeFile;
using test::writeZip;

// Tests that feed the table reader awkward files and check both what it says and what it keeps.
// Each case writes the file's bytes into a fresh TempDir, often with a builder here (utf16,
// bookOf, oleFile), reads it with readTable, then compares the one message and the rows. said()
// folds the outcome into one string, openError before error, so an empty string means the reading
// succeeded. Where reading stops part way, the rows before the fault stay in the result, which is
// why failing cases count rows too.
std::string said(const Read& got) { return got.openError.value_or(got.error.value_or("")); }

// UTF-8 text as UTF-16 (little- or big-endian), by hand so that the test does not share the
// reader's iconv: every character below U+10000 is one unit, the rest a surrogate pair.
std::string utf16(std::string_view utf8, bool big) {
    std::string out;
    const auto unit = [&](std::uint32_t u) {
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        // The braces build a string of exactly two characters, so a zero byte is kept: 'A' in
        // big-endian is 00 41.
        out += big ? std::string{hi, lo} : std::string{lo, hi};
    };
    for (std::size_t i = 0; i < utf8.size();) {
        const auto b = static_cast<unsigned char>(utf8[i]);
        // The lead byte alone gives the length, with no check of what follows, so the input has to
        // be whole, valid UTF-8.
        const std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
        // The mask drops the length bits of the lead byte: 0x1F is left for two bytes, 0x0F for
        // three, 0x07 for four. For "ж" (D0 B6) that gives 0x10, and the next line makes it 0x10
        // << 6 | 0x36 = 0x436.
        std::uint32_t c = n == 1 ? b : b & (0xFF >> (n + 1));
        for (std::size_t k = 1; k < n; ++k) c = (c << 6) | (utf8[i + k] & 0x3F);
        i += n;
        if (c < 0x10000) {
            unit(c);
        } else {
            // The 20 bits above 0x10000 are split in two halves of ten. U+1F600 leaves 0xF600,
            // whose halves 0x3D and 0x200 give the pair D83D DE00.
            unit(0xD800 + ((c - 0x10000) >> 10));
            unit(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

// An open quote swallows the rest of the file, line breaks included, so the useful place to name
// is where it began and not the end of the file where it is noticed.
TEST(CsvTable, AQuoteNeverClosedStopsTheReadingNamingTheRowItOpenedIn) {
    struct Case {
        std::string name, text;
        std::size_t rows;  // read before it
        std::string row;
    };
    // Rows are counted as records, not as lines: in the third case the quoted line break stays
    // inside row 2, so the open quote on the fourth line is in row 3. An empty line does take a
    // number, as the last case shows. In the third case the two quotes after the opening one are a
    // literal quote, which leaves the cell open.
    const std::vector<Case> cases = {
        {"in a row", "Page;Anchor\nd.ru/1;a\nd.ru/2;\"open\nd.ru/3;b\nd.ru/4;c\n", 1, "3"},
        {"in the header", "\"Page;Anchor\nd.ru/1;a\n", 0, "1"},
        {"after a quoted line break and a doubled quote, CR LF, no last line break",
         "Page;Anchor\r\nd.ru/1;\"x\r\ny\"\r\nd.ru/2;\"\"\"z\r\nd.ru/3;b", 1, "3"},
        {"after an empty line", "Page,Anchor\n\nd.ru/1,\"a", 0, "3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file("t.csv"), c.text);
        const Read got = readTable(dir.file("t.csv"));
        EXPECT_EQ(said(got), dir.file("t.csv") + " row " + c.row +
                                 " opens a quote that is never closed: close it, or take it "
                                 "away.");
        // Rows completed before the open quote are kept; those after it are part of the unclosed
        // cell and do not count.
        EXPECT_EQ(got.rows.size(), c.rows);
    }
    // Quotes that close, a quote inside an unquoted cell, and an empty quoted cell at the end
    // are no such thing.
    TempDir dir;
    // A quote opens a cell only as its first character, so the one after 5 is plain text. The last
    // cell opens and closes right at the end of the text, with no line break to finish the row.
    writeFile(dir.file("t.csv"), "Page;Anchor\nd.ru/1;5\" screen\nd.ru/2;\"\"");
    const Read got = readTable(dir.file("t.csv"));
    EXPECT_EQ(said(got), "");
    ASSERT_EQ(got.rows.size(), 2u);
    EXPECT_EQ(got.rows[0].anchor, "5\" screen");
}

// Excel's "Unicode text": UTF-16 with its mark, tab-separated, CR LF. Read whatever encoding
// was chosen for text, the rows numbered in the decoded text, a surrogate pair split between the
// reader's blocks of 64 KiB included.
TEST(CsvTable, Utf16TextWithItsMarkIsReadWhateverTheEncodingChosen) {
    // Both byte orders run with and without cp1251 chosen, since the mark at the start has to win
    // over that choice.
    for (const bool big : {false, true}) {
        for (const bool cp1251 : {false, true}) {
            SCOPED_TRACE(std::string(big ? "big-endian" : "little-endian") +
                         (cp1251 ? ", cp1251 chosen" : ""));
            std::string text =
                "Страница\tТекст ссылки\tЗаметка\r\n"
                "d.ru/1\t\"купить\r\nслона\"\t\r\n\r\n";
            // Rows of filler, then a row whose anchor's emoji begins at byte 65534 of the file
            // (the mark and every character here take an even number of bytes).
            std::size_t row = 3;
            // Counts the mark's two bytes as well, so the result is the offset in the file at
            // which the next character will start.
            const auto bytes = [&] { return 2 + utf16(text, big).size(); };
            while (bytes() + 200 < 65536) text += "d.ru/f\tж\t\r\n", ++row;
            // The filler stops within 200 bytes of the block's end, which leaves room for these 20
            // bytes; the two-byte "y" letters then bring the size to exactly 65534.
            text += "d.ru/last\t";
            ++row;
            while (bytes() < 65534) text += "y";
            text += "😀 слон\tz\r\n";
            const std::string file =
                (big ? std::string("\xFE\xFF") : std::string("\xFF\xFE")) + utf16(text, big);
            // Guards the set-up itself: the high surrogate must take bytes 65534 and 65535 and the
            // low one start the next block at 65536. If the sample text is changed and this no
            // longer holds, the split between blocks goes untested.
            ASSERT_EQ(file.substr(65534, 4), utf16("😀", big));
            TempDir dir;
            writeFile(dir.file("t.txt"), file);
            const Read got = readTable(dir.file("t.txt"), cp1251);
            ASSERT_EQ(said(got), "");
            EXPECT_EQ(got.columns.headers,
                      (std::vector<std::string>{"Страница", "Текст ссылки", "Заметка"}));
            // All numbered rows less two: the header and the empty row 3, which is counted but not
            // returned.
            ASSERT_EQ(got.rows.size(), row - 2);
            EXPECT_EQ(got.rows[0].row, 2u);
            EXPECT_EQ(got.rows[0].anchor, "купить\r\nслона");
            EXPECT_EQ(got.rows[1].row, 4u);  // the empty line was row 3
            EXPECT_EQ(got.rows[1].anchor, "ж");
            EXPECT_EQ(got.rows.back().row, row);
            EXPECT_EQ(got.rows.back().donor, "d.ru/last");
            EXPECT_TRUE(got.rows.back().anchor.ends_with("y😀 слон")) << got.rows.back().anchor;
            // The third column is neither page nor anchor, so its cell comes back in others.
            EXPECT_EQ(got.rows.back().others, std::vector<std::string>{"z"});
        }
    }
}

TEST(CsvTable, BrokenUtf16NamesTheRow) {
    // A good header and one good row come first, so the broken text is in row 3 in every case and
    // one row has been read before it.
    const std::string head = "\xFF\xFE" + utf16("Page\tAnchor\r\nd.ru/1\ta\r\n", false);
    // The lone low surrogate is the unit DC00, whose first byte is zero in little-endian; hence
    // the explicit length 2, without which the string would end before it. The bytes 3D D8 are
    // D83D, a high half with nothing after it, and the single "d" is half a unit. The last two can
    // be noticed only once the file has ended, so the reader must not drop a remainder without a
    // word.
    const struct {
        std::string name, file, row;
        std::size_t rows;
    } cases[] = {
        {"a lone low surrogate",
         head + utf16("d.ru/2\t", false) + std::string("\x00\xDC", 2) +
             utf16("\r\nd.ru/3\tb\r\n", false),
         "3", 1},
        {"a high surrogate at the end", head + utf16("d.ru/2\t", false) + "\x3D\xD8", "3", 1},
        {"an odd byte at the end", head + "d", "3", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file("t.txt"), c.file);
        const Read got = readTable(dir.file("t.txt"));
        EXPECT_EQ(said(got), dir.file("t.txt") + " row " + c.row +
                                 " is not UTF-16 text, though the file begins as such.");
        // In the first case good text follows the bad unit, yet the count stays at one: the
        // reading stops there and does not skip ahead to the next row.
        EXPECT_EQ(got.rows.size(), c.rows);
    }
}

// Left open on purpose: bookOf appends the relationships and the closing tag.
const std::string kRelsHead =
    R"(<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)";
const std::string kType = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";

// The rows go in as raw XML, unescaped, so that a case can pass any markup it needs.
std::string sheetXml(const std::string& rows) {
    return R"(<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>)" +
           rows + "</sheetData></worksheet>";
}

// The text sits in the cell itself, so the workbook needs no shared strings part. The cell has no
// reference of its own and takes its column from its position, here the first. The text is not
// escaped and must hold no XML markup.
std::string inlineRow(std::size_t row, const std::string& text) {
    return "<row r=\"" + std::to_string(row) + "\"><c t=\"inlineStr\"><is><t>" + text +
           "</t></is></c></row>";
}

// A workbook of the given <sheet> elements (with r:id rId1, rId2, ... in order), each
// relationship's type and the sheet of that relationship: a table whose one donor names the sheet.
std::vector<std::pair<std::string, std::string>> bookOf(
    const std::vector<std::pair<std::string, std::string>>& sheets) {
    std::string workbook =
        R"(<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"><sheets>)";
    std::string rels = kRelsHead;
    std::vector<std::pair<std::string, std::string>> parts;
    for (std::size_t i = 0; i < sheets.size(); ++i) {
        const std::string n = std::to_string(i + 1);
        // The first string of the pair is pasted in as attributes, so an empty one leaves the
        // state unsaid, which counts as visible.
        workbook += "<sheet name=\"S" + n + "\" sheetId=\"" + n + "\" " + sheets[i].first +
                    " r:id=\"rId" + n + "\"/>";
        // Only the relationship's type tells a chart sheet from a worksheet here: the target's
        // folder and the content are alike for both, so a reader going by the path would pick the
        // wrong sheet.
        rels += "<Relationship Id=\"rId" + n + "\" Type=\"" + kType + sheets[i].second +
                "\" Target=\"worksheets/s" + n + ".xml\"/>";
        // The sheets are added before the workbook parts, so parts[0] is the first sheet; the test
        // of cell references relies on this to replace its content.
        parts.emplace_back("xl/worksheets/s" + n + ".xml",
                           sheetXml(inlineRow(1, "Page") + inlineRow(2, "s" + n + ".ru")));
    }
    parts.emplace_back("xl/workbook.xml", workbook + "</sheets></workbook>");
    parts.emplace_back("xl/_rels/workbook.xml.rels", rels + "</Relationships>");
    return parts;
}

TEST(XlsxTable, TheFirstWorksheetNotHiddenIsReadAndNamedWhenNotTheFirst) {
    // In the third case S5 is visible as well, but the search ends at S4. In the last case the
    // chart sheet is visible and still does not count, so nothing is left to read.
    const struct {
        std::string name;
        std::vector<std::pair<std::string, std::string>> sheets;
        std::string donor;  // empty: none is read
        std::string said;   // the warning, or the error
    } cases[] = {
        {"the first, others hidden",
         {{"", "worksheet"}, {"state=\"hidden\"", "worksheet"}},
         "s1.ru",
         ""},
        {"visible said as such", {{"state=\"visible\"", "worksheet"}}, "s1.ru", ""},
        {"hidden, very hidden, a chart sheet, then the table",
         {{"state=\"hidden\"", "worksheet"},
          {"state=\"veryHidden\"", "worksheet"},
          {"", "chartsheet"},
          {"", "worksheet"},
          {"", "worksheet"}},
         "s4.ru",
         ": reading sheet \"S4\", the first that is not hidden; the sheets before it are hidden "
         "or hold a chart."},
        {"every worksheet hidden",
         {{"state=\"hidden\"", "worksheet"}, {"", "chartsheet"}},
         "",
         " is not an XLSX workbook: it has no worksheet that is not hidden."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeZip(dir.file("t.xlsx"), bookOf(c.sheets));
        const Read got = readTable(dir.file("t.xlsx"));
        if (c.donor.empty()) {
            EXPECT_EQ(said(got), dir.file("t.xlsx") + c.said);
            continue;
        }
        ASSERT_EQ(said(got), "");
        ASSERT_EQ(got.rows.size(), 1u);
        EXPECT_EQ(got.rows[0].donor, c.donor);
        // The warning is due only when sheets were passed over. Hidden sheets after the chosen
        // one, as in the first case, give none.
        EXPECT_EQ(got.warnings, c.said.empty()
                                    ? std::vector<std::string>{}
                                    : std::vector<std::string>{dir.file("t.xlsx") + c.said});
    }

    // Made by openpyxl, a writer that is not ours: a hidden sheet and a chart sheet before the
    // table, which its own first sheet, hidden, would have stood in for.
    TempDir dir;
    writeFile(dir.file("rows.json"),
              nlohmann::json::array({nlohmann::json::array({"Page", "Anchor"}),
                                     nlohmann::json::array({"d.ru/1", "слон"})})
                  .dump());
    // The macros are string literals joined at compile time. The single quotes keep a path with
    // spaces as one shell argument, so the paths themselves must hold no single quote.
    const std::string command =
        VELDORIK_SYSTEM_PYTHON " " VELDORIK_TEST_SCRIPTS "/make_table_xlsx.py '" +
        dir.file("t.xlsx") + "' '" + dir.file("rows.json") + "' hidden,chart,veryHidden";
    // Stops the test when the script fails, as it would without openpyxl, so that the reader is
    // not blamed for a workbook that was never made.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const Read got = readTable(dir.file("t.xlsx"));
    ASSERT_EQ(said(got), "");
    ASSERT_EQ(got.rows.size(), 1u);
    EXPECT_EQ(got.rows[0].donor, "d.ru/1");
    EXPECT_EQ(got.warnings,
              std::vector<std::string>{dir.file("t.xlsx") +
                                       ": reading sheet \"Ссылки\", the first that is not "
                                       "hidden; the sheets before it are hidden or hold a chart."});
    // The window tells it in Russian.
    EXPECT_EQ(messageText(Message(Message::Id::TableSheetChosen, {"t.xlsx", "Ссылки"}),
                          Language::Russian),
              "t.xlsx: читается лист «Ссылки», первый не скрытый; листы перед ним скрыты или "
              "содержат диаграмму.");
}

TEST(XlsxTable, ReferencesPastTheSheetsLastColumnOrRowStopTheReading) {
    using Place = std::optional<CellPlace>;
    // Places are zero-based and letters may be of either case. XFD is 24*676 + 6*26 + 4 = 16384,
    // so column 16383, the last one allowed; XFE is one past it. The number of 20 digits does not
    // fit in 64 bits and must be refused, not wrapped round to some valid row.
    const std::vector<std::pair<std::string, Place>> references = {
        {"A1", CellPlace{0, 0}},
        {"xfd1048576", CellPlace{16383, 1048575}},
        {"AA10", CellPlace{26, 9}},
        {"XFE2", std::nullopt},
        {"AAAA2", std::nullopt},
        {"A1048577", std::nullopt},
        {"A99999999999999999999", std::nullopt},
        {"A0", std::nullopt},
        {"A", std::nullopt},
        {"12", std::nullopt},
        {"B2C", std::nullopt},
        {"B-2", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [reference, place] : references)
        EXPECT_EQ(cellReference(reference), place) << reference;
    // Column letters have no zero digit, so lengths change at 26 and 702: 25 is Z and 26 is AA,
    // 701 is ZZ and 702 is AAA. A plain base 26 conversion would go wrong at these edges.
    for (const auto& [column, name] : std::vector<std::pair<std::size_t, std::string>>{
             {0, "A"}, {25, "Z"}, {26, "AA"}, {701, "ZZ"}, {702, "AAA"}, {16383, "XFD"}})
        EXPECT_EQ(columnName(column), name) << column;

    // Two good rows open every sheet below, so each case must yield exactly one row of data before
    // the reading stops.
    const std::string header = inlineRow(1, "Page") + inlineRow(2, "d.ru/1");
    const std::string cell = R"(<c t="inlineStr"><is><t>x</t></is></c>)";
    // A bad row number is quoted as the file has it, while a bad cell is named by its place. In
    // the fifth case XFD3 is empty but still moves the position on, so the cell without a
    // reference lands at XFE3, a name the reader has to work out for itself.
    const struct {
        std::string name, rows, said;
    } cases[] = {
        {"a column past XFD",
         R"(<row r="3"><c r="A3" t="inlineStr"><is><t>d.ru/3</t></is></c><c r="XFE3" t="inlineStr"><is><t>x</t></is></c></row>)",
         " row 3 has a cell at \"XFE3\", which no sheet has (the last cell is XFD1048576)."},
        {"a row of 20 digits in a cell",
         R"(<row r="3"><c r="A99999999999999999999" t="inlineStr"><is><t>d.ru/3</t></is></c></row>)",
         " row 3 has a cell at \"A99999999999999999999\", which no sheet has (the last cell is "
         "XFD1048576)."},
        {"a row past the last", "<row r=\"1048577\">" + cell + "</row>",
         ": the sheet has a row numbered \"1048577\"; a sheet's rows go up to 1048576."},
        {"a row of 20 digits", "<row r=\"99999999999999999999\">" + cell + "</row>",
         ": the sheet has a row numbered \"99999999999999999999\"; a sheet's rows go up to "
         "1048576."},
        {"a cell without a reference after XFD's",
         R"(<row r="3"><c r="XFC3" t="inlineStr"><is><t>x</t></is></c><c r="XFD3"/><c t="inlineStr"><is><t>y</t></is></c></row>)",
         " row 3 has a cell at \"XFE3\", which no sheet has (the last cell is XFD1048576)."},
        {"row 0", "<row r=\"0\">" + cell + "</row>",
         ": the sheet has a row numbered \"0\"; a sheet's rows go up to 1048576."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        auto parts = bookOf({{"", "worksheet"}});
        parts[0].second = sheetXml(header + c.rows);
        writeZip(dir.file("t.xlsx"), parts);
        const Read got = readTable(dir.file("t.xlsx"));
        EXPECT_EQ(said(got), dir.file("t.xlsx") + c.said);
        EXPECT_EQ(got.rows.size(), 1u);
    }
}

// An OLE2 compound file as the format lays it out (512-byte sectors: the header, a FAT sector,
// `pad` sectors of other bytes, then the directory), with empty streams of the given names.
std::string oleFile(const std::vector<std::string>& streams, std::uint32_t pad) {
    // Numbers are written byte by byte, low byte first, so the file comes out the same whatever
    // the machine's own byte order.
    const auto u16 = [](std::string& s, std::size_t at, std::uint16_t v) {
        s[at] = static_cast<char>(v & 0xFF);
        s[at + 1] = static_cast<char>(v >> 8);
    };
    const auto u32 = [&](std::string& s, std::size_t at, std::uint32_t v) {
        u16(s, at, static_cast<std::uint16_t>(v & 0xFFFF));
        u16(s, at + 2, static_cast<std::uint16_t>(v >> 16));
    };
    // kFree and kNone share a value but not a meaning: one marks an unused sector, the other a
    // directory entry without a neighbour.
    constexpr std::uint32_t kEnd = 0xFFFFFFFE, kFree = 0xFFFFFFFF, kNone = 0xFFFFFFFF;
    // Sectors are numbered from the one after the header, so the FAT is sector 0 and sector n
    // begins at byte 512 * (n + 1). With a pad of 200 the directory is sector 201, at byte 103424.
    const std::uint32_t directory = 1 + pad;
    std::string header(512, '\0');
    header.replace(0, 8, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1");
    u16(header, 0x18, 0x3E);
    u16(header, 0x1A, 3);
    u16(header, 0x1C, 0xFFFE);
    // Sector sizes are stored as powers of two: 2^9 = 512, which must agree with the block sizes
    // used throughout this function.
    u16(header, 0x1E, 9);
    u16(header, 0x20, 6);
    u32(header, 0x2C, 1);
    u32(header, 0x30, directory);
    u32(header, 0x38, 0x1000);
    u32(header, 0x3C, kEnd);
    u32(header, 0x44, kEnd);
    // The 109 slots listing the FAT's sectors fill the header to its last byte: 0x4C + 4 * 109 =
    // 512. Only the first is used, naming sector 0.
    for (std::size_t i = 0; i < 109; ++i) u32(header, 0x4C + 4 * i, i == 0 ? 0 : kFree);
    std::string fat(512, '\0');
    for (std::uint32_t i = 0; i < 128; ++i)
        u32(fat, 4 * i, i == 0 ? 0xFFFFFFFD : i == directory ? kEnd : kFree);
    std::string dir(512, '\0');
    std::vector<std::string> names = {"Root Entry"};
    names.insert(names.end(), streams.begin(), streams.end());
    // Four entries of 128 bytes make up the one directory sector. The root takes the first, so at
    // most three stream names fit.
    for (std::size_t e = 0; e < 4; ++e) {
        std::string entry(128, '\0');
        // The links to the left, right and child entries all start out as none, because zero would
        // point at the root entry.
        for (std::size_t at : {0x44, 0x48, 0x4C}) u32(entry, at, kNone);
        u32(entry, 0x74, kEnd);
        if (e < names.size()) {
            const std::string name = names[e];
            // Puts each byte in the low half of a UTF-16 unit, which is right for ASCII names
            // only. The name field is 64 bytes with its closing zero, so a name may have at most
            // 31 characters.
            for (std::size_t i = 0; i < name.size(); ++i) entry[2 * i] = name[i];
            // The length is in bytes and counts the closing zero: "Workbook" gives (8 + 1) * 2 =
            // 18.
            u16(entry, 0x40, static_cast<std::uint16_t>((name.size() + 1) * 2));
            entry[0x42] = e == 0 ? 5 : 2;
            entry[0x43] = 1;
            if (e == 0 && names.size() > 1) u32(entry, 0x4C, 1);         // the root's child
            if (e > 0 && e + 1 < names.size()) u32(entry, 0x48, e + 1);  // a right sibling
        }
        dir.replace(e * 128, 128, entry);
    }
    return header + fat + std::string(512 * pad, '\xAB') + dir;
}

TEST(LinkTable, OtherKindsOfSpreadsheetAreToldWithWhatToDo) {
    const std::string xls =
        " is an Excel 97-2003 workbook (.xls), which is not read here: save "
        "it as XLSX or CSV.";
    const std::string locked =
        " is a workbook under a password, which cannot be read: open it, "
        "take the password off and save it as XLSX or CSV.";
    const std::string ods =
        " is an OpenDocument spreadsheet (.ods), which is not read here: "
        "save it as XLSX or CSV.";
    // The escape ends by itself before the S, which is no hex digit. In "DataSpaces" below, the D
    // and the a would be taken into the escape, so that literal is cut in two.
    const std::string workbook = oleFile({"Workbook", "\x05SummaryInformation"}, 0);
    // The directory past the first 64 KiB, as in a large file.
    const std::string encrypted = oleFile({"EncryptionInfo", "EncryptedPackage",
                                           "\x06"
                                           "DataSpaces"},
                                          200);
    // The content decides and the extension does not: the same bytes get the same answer as .xls,
    // .xlsx or .csv. A workbook counts as locked only with both EncryptionInfo and
    // EncryptedPackage; with the first alone it is told as .xls.
    const struct {
        std::string name, content, said;
    } cases[] = {
        {"t.xls", workbook, xls},          {"t.xlsx", workbook, xls},
        {"t.csv", workbook, xls},          {"locked.xlsx", encrypted, locked},
        {"locked.xls", encrypted, locked}, {"one stream.xlsx", oleFile({"EncryptionInfo"}, 0), xls},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        writeFile(dir.file(c.name), c.content);
        EXPECT_EQ(said(readTable(dir.file(c.name))), dir.file(c.name) + c.said);
        // Asked again with cp1251 chosen, since the kind must be recognised before the bytes are
        // taken for text in any encoding.
        EXPECT_EQ(said(readTable(dir.file(c.name), true)), dir.file(c.name) + c.said);
    }
    TempDir dir;
    writeZip(dir.file("t.ods"), {{"mimetype", "application/vnd.oasis.opendocument.spreadsheet"},
                                 {"content.xml", "<office:document-content/>"},
                                 {"META-INF/manifest.xml", "<manifest:manifest/>"}});
    EXPECT_EQ(said(readTable(dir.file("t.ods"))), dir.file("t.ods") + ods);
    // Another zip archive is still no workbook, said as before.
    writeZip(dir.file("t.zip"), {{"mimetype", "application/vnd.oasis.opendocument.text"}});
    // The mimetype entry has to name a spreadsheet: an OpenDocument text is not told as .ods and
    // falls through to the general message.
    EXPECT_EQ(said(readTable(dir.file("t.zip"))),
              dir.file("t.zip") + " is not an XLSX workbook: xl/workbook.xml is missing.");
    for (const Message::Id id :
         {Message::Id::TableIsXls, Message::Id::TableIsOds, Message::Id::TableEncrypted}) {
        // Two endings are accepted because the Russian wording differs between the messages; what
        // matters is that each one closes with the advice on how to save the file.
        const std::string russian = messageText(Message(id, {"t"}), Language::Russian);
        EXPECT_TRUE(russian.ends_with("сохраните как XLSX или CSV.") ||
                    russian.ends_with("сохраните её как XLSX или CSV."))
            << russian;
    }
}

}  // namespace
}  // namespace veldorik
