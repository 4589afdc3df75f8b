#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "search/LinkTerms.h"
#include "search/SearchBackend.h"

namespace veldorik {

// The values the history of checks keeps and gives back, apart from the SQLite file that keeps
// them, so that what shows or counts them needs no database.

// "2026-12-01T09:30:00Z": the times the history keeps and shows, in UTC.
std::string isoUtc(std::chrono::system_clock::time_point when);
// An ISO date "2026-12-01" or time "2026-12-01T09:30:00Z" (UTC) in the form isoUtc writes;
// nullopt when the text is neither.
std::optional<std::string> parseIsoUtc(std::string_view text);
// An isoUtc time as seconds since the epoch; nullopt when it is not one.
std::optional<std::time_t> utcSeconds(const std::string& iso);

// What a page's earlier check said: its time and the verdicts it gave; a check that gave no
// verdict (not asked, or failed) is nullopt.
struct PreviousCheck {
    std::string checkedAt;
    std::optional<std::string> pageVerdict, linkVerdict;
    std::optional<std::string> liveVerdict;  // the live check's "На странице"
};

// One check as the history keeps it, with its previous check.
struct HistoryCheck {
    std::string checkedAt;
    std::string backend;
    std::size_t line = 0;  // the list's line or the table's row
    std::string page, anchor;
    bool exact = true;
    std::array<std::string, 3> cells;  // the grid's three cells, as the results file shows them
    std::string liveCell;              // the live check's cell; empty when it made none
    std::string evidence;  // the page kept as evidence of its loss (".html"); empty: none
    std::string error;                 // empty when none of its checks failed
    std::vector<QueryRecord> queries;  // query, HTTP status and request ids
    std::optional<PreviousCheck> previous;
    // Of a table's line (LineLink): the donor as the table wrote it, the acceptor, and the other
    // columns' values under their headers (those of the check's run); empty for a list's line.
    std::string donor, acceptor;
    std::vector<std::string> otherHeaders, others;
    // What the live check found (LiveReport): the link's href and rel tokens (space-joined), the
    // page's HTTP status (0: no answer, or no live check) and the address it ended at.
    std::string href, rel;
    long status = 0;
    std::string finalAddress;
    // What robots.txt said (RobotsTxtNote) and the robot's view (RobotReading), as the JSON the
    // results' live object gives them; empty when there was none.
    std::string robotsTxt, robotView;
    // Yandex's copy of the page, the table's terms of the link, the copy's disagreement with the
    // live page and a loss's warranty (RowResult's).
    CopyDates copy;
    LinkTerms terms;
    CopyMismatch mismatch = CopyMismatch::None;
    std::optional<bool> lostInWarranty;
    // The rendered page's note (RenderNote) as the results' live object gives it; empty without
    // rendering.
    std::string render;
};

// What a run is, for the history.
struct HistoryRun {
    std::string program;  // "veldorik-check" or "veldorik"
    std::string backend;  // "html", "cloud", "xml"
    bool exact = true;    // the anchors searched as exact phrases
    // The results file the run writes, as an absolute path; empty when none.
    std::string resultsFile;
    // The run goes on with the rows of the results file's earlier run: they are one run, so that
    // a row asked again after a resume is not compared with the check it repeats.
    bool resumes = false;
    // The headers of the table's other columns (TableColumns::otherHeaders()); none for lists.
    std::vector<std::string> otherHeaders;
};

// What an earlier run found, as the history keeps it: for the report's "История".
struct RunTotals {
    std::time_t when = 0;  // UTC
    std::size_t lines = 0;
    std::size_t pagesIndexed = 0;
    std::size_t linksIndexed = 0;
    std::size_t liveFound = 0;
};

// Why the history cannot be used: the file is not ours (`foreign`, and it was left untouched),
// or the system or SQLite refused.
class HistoryError : public std::runtime_error {
public:
    HistoryError(bool foreign, const std::string& what)
        : std::runtime_error(what), m_foreign(foreign) {}
    bool foreign() const { return m_foreign; }

private:
    bool m_foreign;
};

}  // namespace veldorik
