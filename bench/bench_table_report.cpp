// The table of links and the report workbook against the libraries they stand on:
//   report_10k RATIO     a 10,000-row report vs a bare program writing the same cells with
//                        libxlsxwriter (constant memory, no widths, counts or charts)
//   report_terms_100k RATIO  a 100,000-row report with the table's terms (placement, warranty,
//                        price, exchange as dates and numbers), Yandex's copy date and its mark,
//                        the losses in warranty summed, vs bare libxlsxwriter writing the same
//                        cells of "Ссылки" and "Изменения" with the same fills and formats
//   read_100k RATIO      reading a 100,000-row XLSX table vs libxml2's xmlTextReader alone over
//                        the same sheet (unpacked by minizip, every node visited)
// With "memory": writes a 100,000-row report and prints its peak resident size
//   report_100k_peak_kb N
#include <libxml/xmlreader.h>
#include <unistd.h>
#include <unzip.h>
#include <xlsxwriter.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchSupport.h"
#include "report/ReportWriter.h"
#include "table/LinkTable.h"

using namespace veldorik;

namespace {

// The row depends on `i` alone, so the report writer and the bare one get identical cells, and
// both pay for building them inside the timed work. Line numbers start at 2, as in a table whose
// first line holds the headers.
ReportRow rowOf(std::size_t i) {
    ReportRow row;
    row.line = i + 2;
    row.donor = "https://www.donor-" + std::to_string(i % 977) + ".ru/stati/" + std::to_string(i);
    row.acceptor = "mysite.ru/catalog/" + std::to_string(i % 31);
    row.anchor = "купить слона недорого " + std::to_string(i % 13);
    // Two values, in the order of the two otherHeaders of headOf(); bare() also indexes exactly
    // these two.
    row.others = {std::to_string(500 + i % 1000), "miralinks"};
    row.pageVerdict = "в индексе";
    row.linkVerdict = i % 5 ? "найдена" : "не найдена";
    row.liveVerdict = i % 7 ? "есть" : "нет ссылки";
    row.previousPage = "в индексе";
    row.previousLink = "найдена";
    row.previousLive = "есть";
    row.previousWhen = 1733400000 + static_cast<std::time_t>(i);
    row.href = "https://mysite.ru/catalog/" + std::to_string(i % 31);
    row.rel = i % 3 ? "" : "nofollow";
    row.status = 200;
    row.finalAddress = "https://donor-" + std::to_string(i % 977) + ".ru/stati/" + std::to_string(i);
    row.error = i % 50 ? "" : "сеть недоступна";
    // Lost falls on the same rows as the live verdict "нет ссылки": 0, 7, 14 and so on, one row in
    // seven.
    row.change = i % 7 ? ChangeMark::None : ChangeMark::Lost;
    return row;
}

ReportHead headOf() {
    ReportHead head;
    head.when = 1734000000;
    head.backend = "Yandex Search API";
    head.copies = true;
    head.otherHeaders = {"Цена", "Биржа"};
    return head;
}

// Creating, adding and finishing all belong to the measured work. If create() gives back something
// other than a writer, std::get throws; a true value from finish() counts as failure and aborts,
// so a broken report is not timed as a good one.
void ours(const std::string& path, std::size_t rows) {
    auto made = ReportWriter::create(path, headOf());
    auto& writer = *std::get<std::unique_ptr<ReportWriter>>(made);
    for (std::size_t i = 0; i < rows; ++i) writer.add(rowOf(i));
    if (writer.finish({{1733400000, rows, rows, rows, rows}})) std::abort();
}

// A book of the report's five sheets as plainly as libxlsxwriter allows, in constant memory.
struct BareBook {
    // The sheets belong to the book: workbook_close() frees them with it, so no pointer here may
    // be used afterwards. The summary and history sheets are added but not kept here, since
    // nothing is written to them.
    lxw_workbook* book;
    lxw_worksheet *links, *changes, *errors;
};

BareBook bareBook(const std::string& path) {
    lxw_workbook_options options{};
    // In this mode libxlsxwriter holds only the current row of a sheet, so each sheet must be
    // filled from the top down; a cell for an earlier row would be lost.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* book = workbook_new_opt(path.c_str(), &options);
    workbook_add_worksheet(book, "Сводка");
    lxw_worksheet* links = workbook_add_worksheet(book, "Ссылки");
    lxw_worksheet* changes = workbook_add_worksheet(book, "Изменения");
    lxw_worksheet* errors = workbook_add_worksheet(book, "Ошибки");
    workbook_add_worksheet(book, "История");
    return {book, links, changes, errors};
}

// Excel dates carry no time zone, so the local wall clock is stored. std::tm counts years from
// 1900 and months from 0: tm_year 124 with tm_mon 11 becomes 2024 and 12.
lxw_datetime localTime(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
            static_cast<double>(tm.tm_sec)};
}

// The same cells, written as plainly as libxlsxwriter allows.
void bare(const std::string& path, std::size_t rows) {
    const auto [book, links, changes, errors] = bareBook(path);
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy hh:mm");
    lxw_format* lost = workbook_add_format(book);
    format_set_bg_color(lost, 0xF4C7C3);
    // Row 0 is left free in each sheet where a header would stand. The two counters run apart from
    // `i` because only some rows reach these sheets.
    lxw_row_t changed = 1, failed = 1;
    for (std::size_t i = 0; i < rows; ++i) {
        const ReportRow row = rowOf(i);
        // Writes one row to either sheet. `c` moves on even when a cell is empty, so each field
        // keeps its column: 1 to 11 the texts, 12 the previous date, 13 and 14 href and rel, 15
        // the status, 16 the final address, 17 the error, 18 the mark.
        const auto write = [&](lxw_worksheet* s, lxw_row_t r) {
            worksheet_write_number(s, r, 0, static_cast<double>(row.line), nullptr);
            const std::string* texts[] = {&row.donor, &row.acceptor, &row.anchor, &row.others[0],
                                          &row.others[1], &row.pageVerdict, &row.linkVerdict,
                                          &row.liveVerdict, &row.previousPage, &row.previousLink,
                                          &row.previousLive};
            lxw_col_t c = 1;
            for (const std::string* t : texts) {
                if (!t->empty()) worksheet_write_string(s, r, c, t->c_str(), nullptr);
                ++c;
            }
            // previousWhen and status are dereferenced unchecked; rowOf() sets both in every row.
            lxw_datetime dt = localTime(*row.previousWhen);
            worksheet_write_datetime(s, r, c++, &dt, date);
            for (const std::string* t : {&row.href, &row.rel}) {
                if (!t->empty()) worksheet_write_string(s, r, c, t->c_str(), nullptr);
                ++c;
            }
            worksheet_write_number(s, r, c++, *row.status, nullptr);
            worksheet_write_string(s, r, c++, row.finalAddress.c_str(), nullptr);
            if (!row.error.empty()) worksheet_write_string(s, r, c, row.error.c_str(), nullptr);
            ++c;
            if (row.change == ChangeMark::Lost) worksheet_write_string(s, r, c, "▼", lost);
        };
        write(links, static_cast<lxw_row_t>(i + 1));
        // A changed row is written a second time, packed without gaps: i = 0 lands in row 1 of the
        // changes, i = 7 in row 2.
        if (row.change != ChangeMark::None) write(changes, changed++);
        if (!row.error.empty()) {
            worksheet_write_number(errors, failed, 0, static_cast<double>(row.line), nullptr);
            worksheet_write_string(errors, failed, 1, row.donor.c_str(), nullptr);
            // The counter moves only with the last of the three cells, so all of them share one
            // row.
            worksheet_write_string(errors, failed++, 4, row.error.c_str(), nullptr);
        }
    }
    // Closing assembles and packs the file and frees the book, so it must stay within the timed
    // function to match finish() on the other side.
    if (workbook_close(book) != LXW_NO_ERROR) std::abort();
}

// A row of a table with its terms, its copy's date and mark, a loss in warranty now and then.
ReportRow termsRowOf(std::size_t i) {
    using namespace std::chrono;
    ReportRow row = rowOf(i);
    // Replaces the wording of rowOf(), because bareTermsRow() picks green by the exact text "есть
    // в индексе"; the shorter "в индексе" would come out red.
    row.pageVerdict = "есть в индексе";
    row.linkVerdict = i % 5 ? "есть в индексе" : "нет в индексе";
    row.others = {"20.12.2026", "20.03.2027", std::to_string(500 + i % 1000), "miralinks"};
    // The day runs from 1 to 28, so the date is valid whatever `i` is.
    row.terms.placed = year{2026} / December / (1 + static_cast<unsigned>(i % 28));
    row.terms.warrantyUntil = year{2027} / March / 20;
    row.terms.price = Money{500 + static_cast<double>(i % 1000), i % 11 ? "₽" : "$"};
    row.terms.exchange = i % 3 ? "miralinks" : "sape";
    row.copy.copyDate = 1797500000 + static_cast<std::time_t>(i % 86400);
    row.mismatch = i % 13 ? CopyMismatch::None : CopyMismatch::NotInCopy;
    // Set only on lost rows, and true for the even ones: i = 0 and 14 count as lost in warranty, i
    // = 7 does not.
    if (row.change == ChangeMark::Lost) row.lostInWarranty = i % 2 == 0;
    return row;
}

void oursWithTerms(const std::string& path, std::size_t rows) {
    ReportHead head = headOf();
    // Four headers for the four values that termsRowOf() puts in `others`; the two lists have to
    // change together.
    head.otherHeaders = {"Дата размещения", "Гарантия до", "Цена", "Биржа"};
    auto made = ReportWriter::create(path, head);
    auto& writer = *std::get<std::unique_ptr<ReportWriter>>(made);
    for (std::size_t i = 0; i < rows; ++i) writer.add(termsRowOf(i));
    if (writer.finish({{1733400000, rows, rows, rows, rows}})) std::abort();
}

// The formats the bare writer needs: dates, days, money, a fill a meaning.
struct BareFormats {
    // Made once for each book and shared by its rows, since each workbook_add_format() call adds
    // another format to the book. The book owns them, so they are valid until it is closed.
    lxw_format *date, *day, *money, *green, *red;
    explicit BareFormats(lxw_workbook* book)
        : date(workbook_add_format(book)), day(workbook_add_format(book)),
          money(workbook_add_format(book)), green(workbook_add_format(book)),
          red(workbook_add_format(book)) {
        format_set_num_format(date, "dd.mm.yyyy hh:mm");
        format_set_num_format(day, "dd.mm.yyyy");
        format_set_num_format(money, "#,##0.00");
        format_set_bg_color(green, 0xC8E6C9);
        format_set_bg_color(red, 0xF4C7C3);
    }
};

// Columns are fixed numbers here, so a skipped cell shifts nothing. The copy date, placement,
// warranty, price, previous date and status are dereferenced unchecked: a row must come from
// termsRowOf(), which fills them all.
void bareTermsRow(lxw_worksheet* s, lxw_row_t r, const ReportRow& row, const BareFormats& f) {
    const auto text = [&](lxw_col_t c, const std::string& t, lxw_format* format = nullptr) {
        if (!t.empty()) worksheet_write_string(s, r, c, t.c_str(), format);
    };
    // Only the two positive wordings are green; any other verdict, an empty one included, gets the
    // red format.
    const auto fill = [&](const std::string& v) {
        return v == "есть" || v == "есть в индексе" ? f.green : f.red;
    };
    worksheet_write_number(s, r, 0, static_cast<double>(row.line), nullptr);
    if (row.change == ChangeMark::Lost) worksheet_write_string(s, r, 1, "▼", f.red);
    text(2, row.pageVerdict, fill(row.pageVerdict));
    text(3, row.linkVerdict, fill(row.linkVerdict));
    text(4, row.liveVerdict, fill(row.liveVerdict));
    text(5, row.donor);
    text(6, row.acceptor);
    text(7, row.anchor);
    lxw_datetime dt = localTime(*row.copy.copyDate);
    worksheet_write_datetime(s, r, 8, &dt, f.date);
    if (row.mismatch != CopyMismatch::None) text(9, "в копии Яндекса ссылки нет", f.red);
    // Both are calendar days without a time, so the clock fields are 0 and no time zone conversion
    // is involved, unlike the two timestamps that go through localTime().
    for (auto [c, day] : {std::pair{10, *row.terms.placed}, std::pair{11, *row.terms.warrantyUntil}}) {
        lxw_datetime d = {static_cast<int>(day.year()), static_cast<int>(unsigned(day.month())),
                          static_cast<int>(unsigned(day.day())), 0, 0, 0};
        worksheet_write_datetime(s, r, static_cast<lxw_col_t>(c), &d, f.day);
    }
    worksheet_write_number(s, r, 12, row.terms.price->amount, f.money);
    text(13, row.terms.exchange);
    text(14, row.previousPage);
    text(15, row.previousLink);
    text(16, row.previousLive);
    dt = localTime(*row.previousWhen);
    worksheet_write_datetime(s, r, 17, &dt, f.date);
    text(18, row.error);
    text(19, row.href);
    text(20, row.rel);
    worksheet_write_number(s, r, 21, *row.status, nullptr);
    text(22, row.finalAddress);
}

// Mirrors oursWithTerms() cell for cell on the two large sheets. Of 100,000 rows, 14,286 are lost
// (every seventh from 0) and go to the changes sheet as well.
void bareWithTerms(const std::string& path, std::size_t rows) {
    const auto [book, links, changes, errors] = bareBook(path);
    const BareFormats formats(book);
    lxw_row_t changed = 1;
    for (std::size_t i = 0; i < rows; ++i) {
        const ReportRow row = termsRowOf(i);
        bareTermsRow(links, static_cast<lxw_row_t>(i + 1), row, formats);
        if (row.change != ChangeMark::None) bareTermsRow(changes, changed++, row, formats);
    }
    if (workbook_close(book) != LXW_NO_ERROR) std::abort();
}

// A table as a spreadsheet saves it: shared strings, numbers, dates.
void makeTable(const std::string& path, std::size_t rows) {
    // Opened without the constant memory option on purpose: in that mode libxlsxwriter writes
    // strings inline, and the table would have no shared strings to look up.
    lxw_workbook* book = workbook_new(path.c_str());
    // The book's first sheet is stored as xl/worksheets/sheet1.xml, the entry that readBare()
    // opens by name.
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Ссылки");
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd.mm.yyyy");
    const char* headers[] = {"Донор", "Акцептор", "Анкор", "Цена", "Дата", "Биржа"};
    for (lxw_col_t c = 0; c < 6; ++c) worksheet_write_string(sheet, 0, c, headers[c], nullptr);
    for (std::size_t i = 0; i < rows; ++i) {
        const ReportRow row = rowOf(i);
        const auto r = static_cast<lxw_row_t>(i + 1);
        worksheet_write_string(sheet, r, 0, row.donor.c_str(), nullptr);
        worksheet_write_string(sheet, r, 1, row.acceptor.c_str(), nullptr);
        worksheet_write_string(sheet, r, 2, row.anchor.c_str(), nullptr);
        worksheet_write_number(sheet, r, 3, 500 + static_cast<double>(i % 1000), nullptr);
        lxw_datetime dt = {2024, 1 + static_cast<int>(i % 12), 1 + static_cast<int>(i % 28), 0, 0, 0};
        worksheet_write_datetime(sheet, r, 4, &dt, date);
        worksheet_write_string(sheet, r, 5, "miralinks", nullptr);
    }
    if (workbook_close(book) != LXW_NO_ERROR) std::abort();
}

// Counts the rows with a donor. One TableRow is reused for the whole table, and error() is asked
// after the loop, because the end of the loop alone does not show that the table was read through.
std::size_t readOurs(const std::string& path) {
    auto opened = LinkTable::open(path, {});
    auto& table = *std::get<std::unique_ptr<LinkTable>>(opened);
    TableRow row;
    std::size_t n = 0;
    while (table.next(row)) n += row.donor.size() > 0;
    if (table.error()) std::abort();
    return n;
}

// Fits minizip to libxml2's read callback. Both use the same convention, so the result passes
// through unchanged: a positive count of bytes, 0 at the end, a negative value on failure.
int readChunk(void* zip, char* buffer, int length) {
    return unzReadCurrentFile(zip, buffer, static_cast<unsigned>(length));
}

// The least work that reading the sheet can take: unpacking and walking the nodes. Cells with
// shared strings stay bare indexes here, as the entry holding the strings is not opened.
std::size_t readBare(const std::string& path) {
    unzFile zip = unzOpen64(path.c_str());
    if (!zip || unzLocateFile(zip, "xl/worksheets/sheet1.xml", 2) != UNZ_OK ||
        unzOpenCurrentFile(zip) != UNZ_OK)
        std::abort();
    // No close callback is given, so the reader leaves the archive open. It is freed first below,
    // then the entry is closed, then the archive, since the reader draws on both.
    xmlTextReaderPtr reader = xmlReaderForIO(readChunk, nullptr, zip, "", nullptr, XML_PARSE_NONET);
    std::size_t nodes = 0;
    while (xmlTextReaderRead(reader) == 1) ++nodes;
    xmlFreeTextReader(reader);
    unzCloseCurrentFile(zip);
    unzClose(zip);
    return nodes;
}

}  // namespace

int main(int argc, char** argv) {
    // The process id keeps the files of two benchmarks running at once apart.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("veldorik-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // A mode of its own because the kernel's peak covers the whole life of the process: the bare
    // writers and the table reading would otherwise count towards it.
    if (argc > 1 && std::strcmp(argv[1], "memory") == 0) {
        ours((dir / "big.xlsx").string(), 100000);
        std::ifstream status("/proc/self/status");
        std::string key;
        long peak = 0;
        // Reads the file word by word. After "VmHWM:" the number is taken, and the unit behind it
        // is then read as one more key that matches nothing. Without that key the peak stays 0.
        while (status >> key)
            if (key == "VmHWM:") status >> peak;
        std::printf("report_100k_peak_kb %ld\n", peak);
    } else {
        // Both paths serve the 10,000-row and the 100,000-row comparison; each round writes its
        // file anew.
        const std::string a = (dir / "ours.xlsx").string(), b = (dir / "bare.xlsx").string();
        const double report = bench::ratio(5, [&] { ours(a, 10000); }, [&] { bare(b, 10000); });
        std::printf("report_10k %.2f\n", report);
        const double terms =
            bench::ratio(3, [&] { oursWithTerms(a, 100000); }, [&] { bareWithTerms(b, 100000); });
        std::printf("report_terms_100k %.2f\n", terms);
        const std::string table = (dir / "table.xlsx").string();
        // Made once, outside the timing, so that both readers go over the same file and only
        // reading is measured.
        makeTable(table, 100000);
        const double read = bench::ratio(5, [&] { readOurs(table); }, [&] { readBare(table); });
        std::printf("read_100k %.2f\n", read);
    }
    std::filesystem::remove_all(dir);
}
