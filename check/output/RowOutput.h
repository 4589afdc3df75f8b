#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "history/HistoryTypes.h"
#include "plan/DigestTable.h"
#include "history/VerdictChange.h"
#include "search/RowResult.h"
#include "search/SearchBackend.h"

namespace veldorik {

// The rows of a run as files for spreadsheets and scripts. Every text here is UTF-8: these files
// are read by programs of today, not by the Windows-1251 world of the results file.

// One finished row: the line it came from (counted from 1), what was asked and what came back.
struct RowReport {
    std::size_t line = 0;
    std::string page;
    std::string anchor;
    std::string pageVerdict;
    std::string linkVerdict;
    std::string liveVerdict;  // the live check's cell; empty when it made none
    std::string error;  // empty when the row holds no failure
    std::vector<QueryRecord> queries;  // their query texts in UTF-8
    std::optional<LiveReport> live;    // what the live check found, when it made one
    // With the history kept: its previous check (none when the history has no verdict of it).
    bool withHistory = false;
    std::optional<PreviousCheck> previous;
    // Where a verdict came from that was known without a query of its own (CheckResult::source).
    std::optional<VerdictSource> pageSource, linkSource;
    // The table's row it came from, when the run's lines came from a table of links.
    std::optional<LineLink> link;
    // Yandex's copy of the page, its disagreement with the live page, a loss's warranty.
    CopyDates copy;
    CopyMismatch mismatch = CopyMismatch::None;
    std::optional<bool> lostInWarranty;
};

// The report of a finished row.
RowReport rowReport(const RowResult& row);

inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// One CSV record: the fields separated by ';', each quoted as RFC 4180 says when it holds ';',
// '"', CR or LF (a quote inside doubled), ended by CR LF. A field that begins with = + - or @,
// after any apostrophes, gets one more apostrophe in front, so that a spreadsheet shows it as
// text instead of running it as a formula; readResumePoint takes that apostrophe off again.
std::string csvRecord(const std::vector<std::string>& fields);

// The CSV of the checker and of the window alike, so that a file saved from either can be
// resumed by the checker: a byte-order mark and a header record, then one record per row: line,
// page, anchor, page verdict, link verdict, error. A run with the live check has one column
// more, "На странице", before the error.
std::string checkerCsvHeader(bool liveColumn = false);  // with the byte-order mark
std::string checkerCsvRecord(const RowReport& row, bool liveColumn = false);

// The checker's JSON Lines: one object per row, ended by LF; a row with a live check has a
// "live" object; with the history kept, "previous" is null or the previous check's time and
// verdicts.
std::string jsonlRecord(const RowReport& row);

enum class OutputFormat { Text, Csv, Jsonl };
// "text", "csv" or "jsonl", as the checker's --format spells them; nullopt for another name.
std::optional<OutputFormat> outputFormatFromName(std::string_view name);

// What an earlier run's CSV or JSON Lines file says of itself, for going on where it stopped.
struct ResumeHead {
    // The file's complete records end here; a torn last record (a run killed while writing it)
    // lies beyond and is to be cut off before new records are appended.
    std::uint64_t keepBytes = 0;
    bool hasHeader = false;  // CSV: the header record is complete
    bool liveColumn = false;  // CSV: the header has the live check's column
};

// What such a file already holds, its rows included: for a file held whole (a long run's file
// is read as it comes, by ResumeReader).
struct ResumePoint : ResumeHead {
    struct Done {
        std::string page;
        std::string anchor;
    };
    std::map<std::size_t, Done> lines;  // by line number
};

// Reads an earlier run's file; the failure says why it is not one.
std::variant<ResumePoint, std::string> readResumePoint(std::string_view fileText,
                                                       OutputFormat format);

// Counts what a run did, for the summary at its end.
class RunSummary {
public:
    void add(const RowReport& row);
    // The requests the run sent, retries and the rows it did not finish included.
    void setRequests(std::size_t sent) { m_requests = sent; }
    // The paid queries the run sent, and how many asking everything would have sent (a back
    // end that pays per query; the summary has no such part otherwise).
    void setPaidQueries(std::size_t sent, std::size_t askingEverything) {
        m_paidQueries = {sent, askingEverything};
    }
    // A deferred run's operations: those it submitted, those an earlier run submitted that
    // it collected from the journal, and those given up on, not answered in time (the summary
    // has no such part otherwise).
    void setDeferred(std::size_t submitted, std::size_t collected, std::size_t givenUp = 0) {
        m_deferred = {submitted, collected, givenUp};
    }
    // Counts what changed since the rows' previous checks, from now on.
    void countChanges() { m_withHistory = true; }
    // "12 of 20 rows done; pages: 9 in the index, 3 not; links: 7 in the index, 4 not,
    //  1 only in incoming links; 1 row with errors; 23 requests; paid queries: 21 sent, 32
    //  asking everything; deferred: 21 submitted, 0 collected from the journal, 0 given up;
    //  live links:
    //  5 found, 2 found but not counted, 1 other text, 3 missing, 1 page gone, 2 not checked;
    //  acceptors: 1 other page; since the last check: 2 rows changed, 1 page lost, 1 link lost,
    //  1 live link lost; 0:41 elapsed" (pages behind bot walls: 1; before the acceptors' part
    //  only when some live check met a wall; the paid part only for a back end that pays per query,
    //  the deferred part only for a run of deferred queries, the live parts only when rows had
    //  the live check, its "not checked" only when rows read "не проверялась", the acceptors'
    //  part only when rows had acceptors of their own, the part of the changes only when they
    //  are counted, and "since the last check: no row had an earlier check" when no row had a
    //  previous check to compare with)
    std::string text(std::size_t totalRows, double elapsedSeconds) const;

    std::size_t rowsDone() const { return m_rows; }
    std::size_t rowsWithErrors() const { return m_errors; }
    std::size_t rowsChanged() const { return m_changed; }
    // Pages and links (page and anchor) that were in the index at their previous check and are
    // not now, each counted once however many lines ask it.
    std::size_t pagesLost() const { return m_pagesLost.size(); }
    std::size_t linksLost() const { return m_linksLost.size(); }
    // Links that were on their donor page at the previous live check and are not now.
    std::size_t liveLinksLost() const { return m_liveLinksLost.size(); }

private:
    std::size_t m_rows = 0;
    std::size_t m_pagesIn = 0, m_pagesOut = 0;
    std::size_t m_linksIn = 0, m_linksOut = 0, m_linksOnlyInLinks = 0;
    std::size_t m_errors = 0;
    std::size_t m_notRecrawled = 0, m_mismatches = 0, m_lostInWarranty = 0;
    std::size_t m_requests = 0;
    bool m_live = false;  // some row had the live check
    std::size_t m_liveFound = 0, m_liveHindered = 0, m_liveOtherText = 0, m_liveMissing = 0,
                m_livePageGone = 0, m_liveNotChecked = 0, m_liveWalls = 0;
    bool m_acceptors = false;  // some row had an acceptor of its own
    std::size_t m_liveOtherPage = 0;
    bool m_withHistory = false;
    std::size_t m_compared = 0;  // rows that had a previous check
    std::size_t m_changed = 0;
    // By their digests (pageDigest, pairDigest): a run that loses a million links keeps 22
    // bytes of each.
    DigestTable m_pagesLost, m_linksLost, m_liveLinksLost;
    std::optional<std::pair<std::size_t, std::size_t>> m_paidQueries;
    struct DeferredCount {
        std::size_t submitted, collected, givenUp;
    };
    std::optional<DeferredCount> m_deferred;
};

}  // namespace veldorik
