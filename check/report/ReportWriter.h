#pragma once

#include <cstddef>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Message.h"
#include "history/HistoryTypes.h"
#include "search/LinkTerms.h"

namespace veldorik {

// The report of a run for a client: an XLSX workbook with the sheets "Сводка", "Ссылки",
// "Изменения", "Ошибки" and "История", each printed landscape and fit to the page's width ("Ссылки"
// with the change and the verdicts first, its technical columns past its print area), written with libxlsxwriter in its constant-memory mode a
// row at a time, so that a run of any length costs the same memory.

// How a row's verdicts moved since its previous check, as the grid marks it.
enum class ChangeMark { None, Lost, Back, Other };
// "▼" lost, "▲" back, "◆" another change, "" none.
std::string_view changeMarkText(ChangeMark mark);

// One line of the run as the report shows it. Verdicts are the grid's Russian texts; an empty
// verdict is a check that was not made.
struct ReportRow {
    std::size_t line = 0;  // the list's line or the table's row
    std::string donor, acceptor, anchor;
    std::vector<std::string> others;  // the table's other columns, as ReportHead::otherHeaders
    std::string pageVerdict, linkVerdict, liveVerdict;
    // The previous check of the same page, anchor, mode and acceptor, if any.
    std::string previousPage, previousLink, previousLive;
    std::optional<std::time_t> previousWhen;  // UTC
    // What the live check found: the link's href and rel, the page's HTTP status and the
    // address it ended at after redirects.
    std::string href, rel;
    std::optional<int> status;
    std::string finalAddress;
    std::string error;  // why the row could not be verified; empty when it was
    ChangeMark change = ChangeMark::None;
    // What robots.txt said of the page (robotsTxtText) and the page as Yandex's robot read it
    // (robotViewText); empty when not asked.
    std::string robotsTxt, robotView;
    // The picture kept of the rendered page (a name in ReportHead::screenshots); empty: none.
    std::string screenshot;
    // Yandex's copy of the page: its date and the document's modification time.
    CopyDates copy;
    // The placement, warranty, price and exchange the table gave.
    LinkTerms terms;
    // How the copy and the live page disagree about the link.
    CopyMismatch mismatch = CopyMismatch::None;
    // A loss within its warranty (true), after it (false); absent without one or no loss.
    std::optional<bool> lostInWarranty;
    // When the row was checked (UTC), if known: the report's period runs from the first to the
    // last; without it, from the report's head's time to its writing.
    std::optional<std::time_t> checkedAt;
};

// What the report says of the run as a whole, besides what it counts from the rows.
struct ReportHead {
    std::time_t when = 0;  // UTC
    std::string backend;   // how the index was asked, as the window names it
    std::vector<std::string> otherHeaders;  // the table's other columns, or none
    std::optional<std::size_t> paidQueries;
    std::optional<double> price;  // of the paid queries, in rubles
    // The run had the robot's view: "Ссылки" ends in the columns "robots.txt" and "Робот Яндекса".
    bool robotView = false;
    // The folder of the run's pictures of rendered pages: "Ссылки" ends in the column "Снимок",
    // a link to each row's picture there. Empty: the run kept none, and there is no column.
    std::string screenshots;
    // The index was asked: "Ссылки" has the columns of Yandex's copy ("Копия Яндекса от",
    // "Копия и страница") and "Сводка" counts the copy's disagreements with the page.
    bool copies = false;
    // Which of the other columns hold the table's terms, as places among otherHeaders, when the
    // table's reading said (its --column choices heeded); without it they are known by their
    // headers (termColumn).
    struct TermPlaces {
        std::optional<std::size_t> placed, warranty, price, exchange;
    };
    std::optional<TermPlaces> termPlaces;
    // The report's title on "Сводка"; empty: the acceptors' sites.
    std::string title;
    // Our own costs, the paid queries and their price, on "Сводка" (else never shown).
    bool costs = false;
};

// The sheets, in their order in the workbook.
inline constexpr std::string_view kReportSheets[] = {"Сводка", "Ссылки", "Изменения", "Ошибки",
                                                     "История"};

// The rows of a sheet, its header included; the rows past them go on in a next sheet.
inline constexpr std::size_t kSheetRows = 1'048'576;

class ReportWriter {
public:
    // Starts the workbook; the file itself is written by finish(), under a temporary name in
    // its folder and renamed over `path` once whole (ReportFile). Rows past `rowsPerSheet` (the
    // header included) of "Ссылки", "Изменения" or "Ошибки" go on in "Ссылки 2", ... at the end
    // of the workbook.
    static std::variant<std::unique_ptr<ReportWriter>, Message> create(
        const std::string& path, ReportHead head, std::size_t rowsPerSheet = kSheetRows);
    ~ReportWriter();
    ReportWriter(const ReportWriter&) = delete;
    ReportWriter& operator=(const ReportWriter&) = delete;

    // Writes a row to "Ссылки" and, as it calls for, to "Изменения" and "Ошибки".
    void add(const ReportRow& row);
    // The paid queries and their price, known once the run is over (ReportHead's, replaced).
    void setPaidQueries(std::size_t queries, std::optional<double> price);
    // Writes "Сводка" and "История" and the file; nullopt when the file is written. A cell that
    // could not be written is the report's failure, and an earlier file at the name stays.
    std::optional<Message> finish(const std::vector<RunTotals>& history);

    struct Book;

private:
    explicit ReportWriter(std::unique_ptr<Book> book);
    std::unique_ptr<Book> m_book;
};

}  // namespace veldorik
