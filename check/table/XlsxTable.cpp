/*
 * Reads the chosen worksheet of an XLSX workbook as table records, one row for each call of
 * next(). The first call runs start(), which opens the archive, picks the sheet, loads the date
 * styles and shared strings into the Workbook, and leaves the sheet's part open. From then on
 * next() streams the sheet's XML, handing <row> and <c> elements to a RowBeingRead and gathering
 * value text in its CellBeingRead, until a row ends. cellText turns the raw value into what is
 * shown. The reader's position, the last row number and whether <sheetData> is open live in the
 * Workbook, since they must outlast a call.
 */
#include "table/XlsxTable.h"

#include <libxml/xmlreader.h>
#include <unistd.h>
#include <unzip.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "base/Lines.h"
#include "table/OtherFormats.h"
#include "table/XlsxBook.h"
#include "table/XlsxParts.h"

namespace veldorik {
namespace {

using Id = Message::Id;
using xlsx::attribute;
using xlsx::eachAttribute;
using xlsx::isElement;
using xlsx::isEnd;
using xlsx::isText;
using xlsx::localName;
using xlsx::PartReader;
using xlsx::textOf;

// A cell's text is held up to this many bytes: enough to hold kMaxLineLength characters of
// any UTF-8 and to know that there were more.
constexpr std::size_t kCellBytes = kMaxLineLength * 4 + 1;
constexpr std::size_t kMaxColumns = kSheetColumns;
// A reference as told in a message: no more of it than this.
constexpr std::size_t kToldReference = 40;

// What goes past the cap is dropped without a sign to the caller. The cut counts bytes and may
// fall inside a character, but at least kMaxLineLength whole characters come before it.
void appendCapped(std::string& to, std::string_view text) {
    if (to.size() < kCellBytes) to.append(text.substr(0, kCellBytes - to.size()));
}

// The whole text has to be the number: "", "1.5", "+3" and "12 " all give nullopt, as does a value
// too large for long long.
std::optional<long long> wholeNumber(std::string_view text) {
    long long n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return n;
}

// Days from 1970-01-01 to a civil date and back (proleptic Gregorian).
void civilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
    // Counts from 0000-03-01 instead, so that a leap day is the last day of its year and the month
    // lengths follow one pattern.
    z += 719468;
    // Eras are 400 years, 146097 days. Division truncates toward zero, so a negative z is shifted
    // first to round down and keep doe in 0..146096.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const auto doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months are numbered from March = 0 here. For 1970-01-01, z is 719468, era 4, doe 135080, yoe
    // 369 and doy 306, so mp is 10, the day 1 and the month 1.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the year that began the March before: the 1969 of that
    // example becomes 1970.
    y += m <= 2;
}

// A cell's t attribute: what its value is.
enum class CellType { Number, Shared, Boolean, Text, Date };
// A type not listed is read as a number, and numberText gives back unchanged a value that is none.
CellType cellType(std::string_view t) {
    if (t == "s") return CellType::Shared;
    if (t == "b") return CellType::Boolean;
    if (t == "inlineStr" || t == "str" || t == "e") return CellType::Text;  // e: "#N/A" and such
    if (t == "d") return CellType::Date;
    return CellType::Number;
}

std::string numberText(std::string_view value) {
    double number = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    // Text that is not wholly a finite number is shown as it came, so nothing in the cell is lost.
    if (ec != std::errc() || end != value.data() + value.size() || !std::isfinite(number))
        return std::string(value);
    // Fifteen digits, as a spreadsheet shows a number unformatted: 0.1+0.2 is 0.3.
    char buf[64];
    // Trailing zeros go and exponents are written out where they fit: "5.0" becomes "5" and "1E3"
    // becomes "1000".
    const auto [out, error] =
        std::to_chars(buf, buf + sizeof buf, number, std::chars_format::general, 15);
    return error == std::errc() ? std::string(buf, out) : std::string(value);
}

}  // namespace

bool isDateFormat(int numFmtId, std::string_view code) {
    // Built-in formats come with a number and no code. readStyles passes -1 for a custom format,
    // so that its code alone decides.
    if ((numFmtId >= 14 && numFmtId <= 22) || (numFmtId >= 45 && numFmtId <= 47)) return true;
    for (std::size_t i = 0; i < code.size(); ++i) {
        const char c = code[i];
        // Quoted text and bracketed parts are jumped over, since their letters are no date codes:
        // [Red]0.00 and "Day "0 are not dates despite their d, while [h]:mm is one by its mm.
        if (c == '"') {
            const std::size_t close = code.find('"', i + 1);
            // With no closing quote the rest is all literal, so no date code can follow.
            if (close == std::string_view::npos) return false;
            i = close;
        } else if (c == '[') {
            const std::size_t close = code.find(']', i + 1);
            if (close == std::string_view::npos) return false;
            i = close;
        } else if (c == '\\' || c == '_' || c == '*') {
            ++i;  // the next character is shown as it is, or stands for its width
        } else if (std::string_view("yYmMdDhHsS").find(c) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

std::string serialDate(double serial, bool date1904) {
    // The fraction of a serial is the time of day and is dropped. The caller keeps the serial
    // within the range of dates, so the conversion to a whole number cannot overflow.
    auto days = static_cast<long long>(std::floor(serial));
    // Days from 1970-01-01: the 1904 system counts from 1904-01-01; the 1900 one from 1899-12-31,
    // with a 29 February 1900 that never was, so from 1899-12-30 after it.
    long long fromEpoch;
    // In the 1900 system 59 gives -25509, 1900-02-28, and 61 gives -25508, 1900-03-01; 45000 gives
    // 19431, 2023-03-15. In the 1904 system 0 gives -24107, 1904-01-01.
    if (date1904)
        fromEpoch = days - 24107;
    else
        fromEpoch = days - (days > 60 ? 25569 : 25568);
    long long y;
    unsigned m, d;
    civilFromDays(fromEpoch, y, m, d);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02u", y, m, d);
    return buf;
}

// Reads the leading letters, in either case, as a number in base 26 whose digits run from 1 to 26,
// and gives the column counted from 0. "AB12" is 1 * 26 + 2 = 28, so 27. What follows the letters
// is not checked here; cellReference does that.
std::optional<std::size_t> referenceColumn(std::string_view reference) {
    std::size_t column = 0, letters = 0;
    for (char c : reference) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
        if (c < 'A' || c > 'Z') break;
        column = column * 26 + static_cast<std::size_t>(c - 'A' + 1);
        // Stopping at the fourth letter also keeps a long run of letters from overflowing column.
        if (++letters > 3) return std::nullopt;
    }
    if (letters == 0 || column > kMaxColumns) return std::nullopt;
    return column - 1;
}

std::string columnName(std::size_t column) {
    std::string name;
    // There is no zero digit, hence the n - 1 in both places. Column 27 starts with n = 28: 27 %
    // 26 gives B, 27 / 26 leaves 1, which gives A, so "AB".
    for (std::size_t n = column + 1; n > 0; n = (n - 1) / 26)
        name.insert(name.begin(), static_cast<char>('A' + (n - 1) % 26));
    return name;
}

// One to three letters and then a row number with nothing after it; both parts come back counted
// from 0, so "AB12" is column 27, row 11. Forms such as "$A$1" or "A1:B2" are refused.
std::optional<CellPlace> cellReference(std::string_view reference) {
    const std::size_t digits = reference.find_first_of("0123456789");
    if (digits == std::string_view::npos || digits == 0 || digits > 3) return std::nullopt;
    for (char c : reference.substr(0, digits))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return std::nullopt;
    const auto column = referenceColumn(reference.substr(0, digits));
    const std::string_view rowText = reference.substr(digits);
    std::size_t row = 0;
    const auto [end, ec] = std::from_chars(rowText.data(), rowText.data() + rowText.size(), row);
    if (!column || ec != std::errc() || end != rowText.data() + rowText.size() || row == 0 ||
        row > kSheetRows)
        return std::nullopt;
    return CellPlace{*column, row - 1};
}

namespace {

// What a <row> element's attributes tell: its number, if given, or the r that is no row.
struct RowStart {
    std::optional<std::size_t> number;
    std::optional<std::string> bad;
};
RowStart rowStart(xmlTextReader* r) {
    RowStart row;
    eachAttribute(r, [&](std::string_view key, std::string_view v) {
        if (key != "r") return;
        const auto n = wholeNumber(v);
        // The sign is tested before the cast, which would turn a negative number into a huge one.
        // Rows stay counted from 1 here, unlike the columns.
        if (n && *n > 0 && static_cast<std::size_t>(*n) <= kSheetRows)
            row.number = static_cast<std::size_t>(*n);
        else
            row.bad = std::string(v.substr(0, kToldReference));
    });
    return row;
}

// What a <c> element's attributes tell: its column, if given, or the r that is no cell; its type
// and style.
struct CellStart {
    std::optional<std::size_t> column;
    std::optional<std::string> bad;
    CellType type = CellType::Number;
    std::size_t style = 0;
};
CellStart cellStart(xmlTextReader* r) {
    CellStart cell;
    eachAttribute(r, [&](std::string_view key, std::string_view v) {
        // The reference must be valid as a whole, but just its column is used: the cell goes into
        // the row being read.
        if (key == "r") {
            if (const auto place = cellReference(v))
                cell.column = place->column;
            else
                cell.bad = std::string(v.substr(0, kToldReference));
        } else if (key == "t") {
            cell.type = cellType(v);
        } else if (key == "s") {
            // A style that is negative or no number counts as style 0, the same as a cell without
            // one.
            cell.style = static_cast<std::size_t>(std::max(0LL, wholeNumber(v).value_or(0)));
        }
    });
    return cell;
}

// Which of the workbook's cell styles show a date, from its styles part; why it cannot be read.
std::optional<Message> readStyles(unzFile zip, const std::string& stylesPart,
                                  const std::string& name, std::vector<bool>& dateStyles) {
    PartReader part(zip, stylesPart);
    if (!part.open()) return Message(Id::TableNotWorkbook, {name, part.part() + " is missing"});
    std::unordered_map<long long, bool> customDates;
    bool inCellXfs = false;
    while (part.read()) {
        xmlTextReader* r = part.get();
        const std::string_view element = localName(r);
        // <xf> elements also stand in cellStyleXfs, and counting those would shift the indexes
        // that cells use, so the flag has to be cleared at the end of cellXfs.
        if (isEnd(r) && element == "cellXfs") inCellXfs = false;
        if (!isElement(r)) continue;
        if (element == "numFmt") {
            const auto id = wholeNumber(attribute(r, "numFmtId").value_or(""));
            // The codes have to be known before the <xf> elements that name them; SpreadsheetML
            // puts numFmts ahead of cellXfs.
            if (id) customDates[*id] = isDateFormat(-1, attribute(r, "formatCode").value_or(""));
        } else if (element == "cellXfs") {
            // An empty element gets no end node from xmlTextReader, so setting the flag for one
            // would leave it set.
            inCellXfs = !xmlTextReaderIsEmptyElement(r);
        } else if (element == "xf" && inCellXfs) {
            const long long id = wholeNumber(attribute(r, "numFmtId").value_or("0")).value_or(0);
            const auto custom = customDates.find(id);
            // One entry for each <xf>, in order, so that a cell's s attribute indexes dateStyles
            // directly. A custom code goes before the built-in meaning of its number.
            dateStyles.push_back(custom != customDates.end()
                                     ? custom->second
                                     : isDateFormat(static_cast<int>(id), ""));
        }
    }
    return part.failure(name);
}

// The shared strings, one after another, and where each ends; why they cannot be read.
std::optional<Message> readStrings(unzFile zip, const std::string& stringsPart,
                                   const std::string& name, std::string& strings,
                                   std::vector<std::uint32_t>& stringEnds) {
    PartReader part(zip, stringsPart);
    if (!part.open()) return Message(Id::TableNotWorkbook, {name, part.part() + " is missing"});
    std::size_t held = 0;  // the text as read, before any cut, and the place of each string
    std::string current;
    int phonetic = 0;  // inside <rPh>: a reading aid, not the text
    bool inText = false;
    while (part.read()) {
        xmlTextReader* r = part.get();
        const std::string_view element = localName(r);
        // Self-closing elements are kept out of this branch because no end node would come to undo
        // the count or flag.
        if (isElement(r) && !xmlTextReaderIsEmptyElement(r)) {
            if (element == "rPh") ++phonetic;
            if (element == "t") inText = true;
            if (element == "si") current.clear();
        } else if (isElement(r) && element == "si") {
            current.clear();
            // An empty <si/> still takes an index. Without its entry, the cells naming later
            // strings would get the wrong text.
            stringEnds.push_back(static_cast<std::uint32_t>(strings.size()));
            held += sizeof(std::uint32_t);
        } else if (isEnd(r)) {
            if (element == "rPh") --phonetic;
            if (element == "t") inText = false;
            if (element == "si") {
                strings += current;
                stringEnds.push_back(static_cast<std::uint32_t>(strings.size()));
                held += sizeof(std::uint32_t);
            }
        } else if (isText(r) && inText && phonetic == 0) {
            const std::string_view text = textOf(r);
            // Counts the full text, even the part appendCapped drops, and four bytes for each
            // string's end, so neither a few huge strings nor very many empty ones get past the
            // limit.
            held += text.size();
            appendCapped(current, text);
        }
        if (held > kMaxSharedStrings)
            return Message(Id::TableStringsTooLarge,
                           {name, std::to_string(kMaxSharedStrings >> 20)});
    }
    return part.failure(name);
}

}  // namespace

struct XlsxRecords::Workbook {
    // Declared before `sheet` so that it is destroyed after it: the PartReader closes its entry in
    // an archive that must still be open.
    xlsx::Zip zip;
    bool date1904 = false;
    std::vector<bool> dateStyles;  // by the cell's style index (s)
    std::string strings;           // the shared strings, one after another
    std::vector<std::uint32_t> stringEnds;
    std::unique_ptr<PartReader> sheet;
    // The number of the last <row> met, self-closing ones included; a row without a number takes
    // the next one.
    std::size_t lastRow = 0;
    bool inSheetData = false;

    // The caller checks that i is below stringEnds.size(). The view points into `strings` and
    // lasts as long as that is unchanged. With ends 3, 3, 7, string 1 is empty and string 2 is the
    // four bytes from 3.
    std::string_view sharedString(std::size_t i) const {
        const std::size_t start = i == 0 ? 0 : stringEnds[i - 1];
        return std::string_view(strings).substr(start, stringEnds[i] - start);
    }
};

// Does not touch the file: one that cannot be opened shows at the first next().
XlsxRecords::XlsxRecords(const std::string& path, std::string name, Warn warn)
    : m_path(path),
      m_name(std::move(name)),
      m_warn(std::move(warn)),
      m_book(std::make_unique<Workbook>()) {}

XlsxRecords::~XlsxRecords() = default;

bool XlsxRecords::start() {
    Workbook& book = *m_book;
    book.zip.reset(unzOpen64(m_path.c_str()));
    if (!book.zip) {
        if (::access(m_path.c_str(), R_OK) != 0)
            return fail(Message(Id::TableUnreadable, {m_name, "no such file, or not readable"}));
        if (auto other = oleFileMessage(m_path, m_name)) return fail(*other);
        return fail(Message(Id::TableNotWorkbook, {m_name, "it is not a zip archive"}));
    }
    // An OpenDocument file is a zip archive as well and gets a message of its own. An archive that
    // is neither goes on to readBookParts, which reports the missing workbook part.
    if (unzLocateFile(book.zip.get(), "xl/workbook.xml", 2) != UNZ_OK &&
        xlsx::isOpenDocumentSpreadsheet(book.zip.get()))
        return fail(Message(Id::TableIsOds, {m_name}));

    auto parts = xlsx::readBookParts(book.zip.get(), m_name);
    if (const Message* failure = std::get_if<Message>(&parts)) return fail(*failure);
    const xlsx::BookParts& found = std::get<xlsx::BookParts>(parts);
    book.date1904 = found.date1904;
    if (!found.firstSheet && m_warn)
        m_warn(Message(Id::TableSheetChosen, {m_name, found.sheetName}));
    const std::string& sheetPart = found.sheetPart;

    // Without a styles part dateStyles stays empty, and cellText then shows numbers of every style
    // as plain numbers.
    if (!found.stylesPart.empty())
        if (auto failure = readStyles(book.zip.get(), found.stylesPart, m_name, book.dateStyles))
            return fail(*failure);
    // Without a shared strings part stringEnds stays empty, so a cell that names a shared string
    // makes the sheet fail in endCell.
    if (!found.stringsPart.empty())
        if (auto failure = readStrings(book.zip.get(), found.stringsPart, m_name, book.strings,
                                       book.stringEnds))
            return fail(*failure);

    // Opened last because the archive has one current entry: the readers used before have closed
    // theirs, and this one stays open from one next() to the following.
    book.sheet = std::make_unique<PartReader>(book.zip.get(), sheetPart);
    if (!book.sheet->open())
        return fail(Message(Id::TableNotWorkbook, {m_name, sheetPart + " is missing"}));
    return true;
}

namespace {

// The cell being read: what its start said, and its value's text as it comes.
struct CellBeingRead {
    std::size_t column = 0;
    CellType type = CellType::Number;
    std::string value;
    std::size_t style = 0;
    bool inValue = false, inInline = false;
    int phonetic = 0;  // the phonetic runs open, whose text is no part of the value
};

// The text a cell with a value shows, by its type and its style; nullopt when it names a shared
// string the workbook lacks.
std::optional<std::string> cellText(const XlsxRecords::Workbook& book, const CellBeingRead& cell) {
    const std::string& value = cell.value;
    if (cell.type == CellType::Shared) {
        // The value is an index into the shared strings; one that is negative, too large or no
        // number leaves the cell without text to show.
        const auto i = wholeNumber(value);
        if (!i || *i < 0 || static_cast<std::size_t>(*i) >= book.stringEnds.size())
            return std::nullopt;
        return std::string(book.sharedString(static_cast<std::size_t>(*i)));
    }
    if (cell.type == CellType::Boolean)
        return value.empty() ? "" : value == "1" || value == "true" ? "TRUE" : "FALSE";
    if (cell.type == CellType::Text) return value;
    // An ISO date and time keeps its date: "2024-05-01T08:30:00" becomes "2024-05-01". Without a
    // T, find gives npos and the whole value stays.
    if (cell.type == CellType::Date) return value.substr(0, value.find('T'));
    double number = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
    const bool date = cell.style < book.dateStyles.size() && book.dateStyles[cell.style];
    // A date style counts only for a serial that can be a date; -1 in such a cell is shown as
    // "-1". The style index is checked above because a sheet may name a style the workbook lacks.
    return date && ec == std::errc() && end == value.data() + value.size() && number >= 0 &&
                   number < 2958466  // 9999-12-31
               ? serialDate(number, book.date1904)
               : numberText(value);
}

// One row of the sheet as its elements are read, its cells placed by their references. Each
// step gives back nullopt, or why the sheet cannot be read.
class RowBeingRead {
public:
    RowBeingRead(XlsxRecords::Workbook& book, const std::string& name)
        : m_book(book), m_name(name) {}

    TableRecord row;
    bool inRow = false;
    CellBeingRead cell;

    // A <row>: numbered by its reference, or as the one after the last.
    std::optional<Message> startRow(xmlTextReader* r, bool empty) {
        const RowStart start = rowStart(r);
        if (start.bad)
            return Message(Id::TableBadRow, {m_name, *start.bad, std::to_string(kSheetRows)});
        row = TableRecord();
        row.row = start.number.value_or(m_book.lastRow + 1);
        m_book.lastRow = row.row;
        if (row.row > kMaxTableRows)
            return Message(Id::TableTooManyRows, {m_name, std::to_string(kMaxTableRows)});
        m_anyColumn = false;
        // A self-closing <row/> has no end node to finish it, so it yields no record, though it
        // has moved lastRow on.
        inRow = !empty;
        return std::nullopt;
    }

    // A <c> of the row: placed by its reference, or as the one after the last.
    std::optional<Message> startCell(xmlTextReader* r, bool empty) {
        const CellStart start = cellStart(r);
        if (start.bad)
            return Message(Id::TableBadCell, {m_name, *start.bad, std::to_string(row.row)});
        cell.type = start.type;
        cell.style = start.style;
        // Without references cells follow one another: after one at C the next is D, and the first
        // of a row is A.
        cell.column = start.column ? *start.column : m_anyColumn ? m_lastColumn + 1 : 0;
        if (cell.column >= kMaxColumns)  // a cell without a reference after XFD's
            return Message(Id::TableBadCell,
                           {m_name, columnName(cell.column) + std::to_string(row.row),
                            std::to_string(row.row)});
        m_lastColumn = cell.column;
        m_anyColumn = true;
        cell.value.clear();
        cell.inValue = cell.inInline = false;
        cell.phonetic = 0;
        // A self-closing <c/> gets no end node, so it is finished here.
        if (empty) return endCell();
        return std::nullopt;
    }

    // The cell's end: its text put in its place.
    std::optional<Message> endCell() {
        if (cell.value.empty()) return std::nullopt;  // a cell with a style and no value
        std::optional<std::string> text = cellText(m_book, cell);
        if (!text)
            return Message(Id::TableNotWorkbook,
                           {m_name, "row " + std::to_string(row.row) +
                                        " names a shared string the workbook lacks"});
        if (!text->empty()) {
            // The row grows just as far as its last cell with text: A and D alone make four cells,
            // with B and C empty between them. Cells may come in any order, and a later one with
            // text replaces an earlier one in the same column.
            if (row.cells.size() <= cell.column) row.cells.resize(cell.column + 1);
            row.cells[cell.column] = std::move(*text);
        }
        return std::nullopt;
    }

private:
    XlsxRecords::Workbook& m_book;
    const std::string& m_name;
    std::size_t m_lastColumn = 0;
    bool m_anyColumn = false;
};

}  // namespace

// Gives the next row that has an end tag and leaves the XML reader on that tag, where the
// following call goes on. False means the end of the sheet or a failure, which error() tells
// apart.
bool XlsxRecords::next(TableRecord& record) {
    if (error()) return false;
    if (!m_started) {
        m_started = true;
        if (!start()) return false;
    }
    Workbook& book = *m_book;
    if (!book.sheet) return false;
    PartReader& part = *book.sheet;
    // Made anew for each call; that is enough because a call returns at the end of a row, with no
    // cell half read.
    RowBeingRead reading(book, m_name);
    CellBeingRead& cell = reading.cell;
    while (part.read()) {
        xmlTextReader* r = part.get();
        const std::string_view name = localName(r);
        if (isElement(r)) {
            const bool empty = xmlTextReaderIsEmptyElement(r);
            if (name == "sheetData") {
                book.inSheetData = !empty;
            } else if (!book.inSheetData) {
                continue;
            } else if (name == "row") {
                if (auto failure = reading.startRow(r, empty)) return fail(std::move(*failure));
            } else if (name == "c" && reading.inRow) {
                if (auto failure = reading.startCell(r, empty)) return fail(std::move(*failure));
            } else if (name == "v") {
                cell.inValue = !empty;
            } else if (name == "is") {
                cell.inInline = !empty;
            } else if (name == "rPh") {
                cell.phonetic += empty ? 0 : 1;
            }
        } else if (isEnd(r)) {
            if (name == "sheetData") {
                book.inSheetData = false;
            } else if (name == "v") {
                cell.inValue = false;
            } else if (name == "is") {
                cell.inInline = false;
            } else if (name == "rPh") {
                --cell.phonetic;
            } else if (name == "c" && reading.inRow) {
                if (auto failure = reading.endCell()) return fail(std::move(*failure));
            } else if (name == "row" && reading.inRow) {
                record = std::move(reading.row);
                return true;
            }
        } else if (isText(r) && (cell.inValue || (cell.inInline && cell.phonetic == 0))) {
            // Appended, since a value may come in several nodes, as when text and CDATA mix. A
            // formula's own text in <f> is passed over, as neither flag is set there.
            appendCapped(cell.value, textOf(r));
        }
    }
    // The loop also ends when the part breaks, so this check keeps a damaged sheet from passing as
    // a shorter one.
    if (auto failure = part.failure(m_name)) return fail(*failure);
    // Closes the entry; with no sheet left, later calls return false at once.
    book.sheet.reset();
    return false;
}

}  // namespace veldorik
