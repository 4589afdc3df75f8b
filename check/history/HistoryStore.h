#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "search/RowResult.h"
#include "search/SearchBackend.h"

namespace veldorik {

namespace sqlite {
class Database;
class Statement;
}

// The history of checks: every finished row of every run, the window's and the checker's, in one
// SQLite file on the user's own disk, so that a run can tell what changed since the last time.

// "2026-12-01T09:30:00Z": the times the history keeps and shows, in UTC.
std::string isoUtc(std::chrono::system_clock::time_point when);
// An ISO date "2026-12-01" or time "2026-12-01T09:30:00Z" (UTC) in the form isoUtc writes;
// nullopt when the text is neither.
std::optional<std::string> parseIsoUtc(std::string_view text);

// What a page's earlier check said: its time and the verdicts it gave; a check that gave no
// verdict (not asked, or failed) is nullopt.
struct PreviousCheck {
    std::string checkedAt;
    std::optional<std::string> pageVerdict, linkVerdict;
    std::optional<std::string> liveVerdict;  // the live check's "На странице"
};

// How a row's verdicts differ from its previous check's. Only a verdict against a verdict counts:
// a check that failed or was not asked is neither a change nor a loss.
struct VerdictChange {
    bool changed = false;
    bool pageLost = false;  // was "есть в индексе", is now not
    bool linkLost = false;
    // The link was on the page ("есть" or "есть, но ..."), and now is not there, has another
    // text or its page is gone. A link found but no longer counted is a change, not a loss.
    bool liveLost = false;
};
// `liveCell` is the live check's cell, empty when the row had none.
VerdictChange compareVerdicts(const PreviousCheck& previous, std::string_view pageCell,
                              std::string_view linkCell, std::string_view liveCell = {});

// One check as the history keeps it, with its previous check.
struct HistoryCheck {
    std::string checkedAt;
    std::string backend;
    std::string page, anchor;
    bool exact = true;
    std::array<std::string, 3> cells;  // the grid's three cells, as the results file shows them
    std::string liveCell;              // the live check's cell; empty when it made none
    std::string error;                 // empty when none of its checks failed
    std::vector<QueryRecord> queries;  // query, HTTP status and request ids
    std::optional<PreviousCheck> previous;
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

class HistoryStore {
public:
    // The schema version this program writes, kept in PRAGMA user_version.
    static constexpr int kSchemaVersion = 3;
    // PRAGMA application_id of our files: "VELD".
    static constexpr std::uint32_t kApplicationId = 0x56454C44;

    // $XDG_DATA_HOME/Veldorik/history.sqlite3, or ~/.local/share/Veldorik/ when the variable is
    // unset (or not an absolute path); empty when there is no home folder either.
    static std::string defaultPath();

    // Opens the history at `path`, creating it when there is no file (and, with `makeFolder`,
    // its folder, private to the user) and bringing an older schema up to date. A file that is
    // not our history is refused and never changed. Throws HistoryError.
    explicit HistoryStore(const std::string& path, bool makeFolder = false);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const std::string& path() const { return m_path; }

    // Starts a run; the rows kept from now on belong to it. Throws HistoryError.
    void beginRun(const HistoryRun& run);
    // Keeps a finished row, committed before this returns, and gives its previous check: the
    // last check of the same page, anchor and mode from an earlier run that gave a verdict. A row
    // with no page (nothing was asked) is not kept. Throws HistoryError.
    std::optional<PreviousCheck> keep(const RowResult& row,
                                      std::chrono::system_clock::time_point when);

    struct Filter {
        bool changedOnly = false;  // only checks whose verdicts differ from the previous
        std::optional<std::string> since = std::nullopt;  // checked at or after this isoUtc time
        std::optional<std::string> page = std::nullopt;   // this page only
    };
    // The latest check of every page, anchor and mode, with its previous check; by page and
    // anchor. Throws HistoryError.
    std::vector<HistoryCheck> latest(const Filter& filter);
    // Every check of one page, anchor and mode, newest first (without their previous checks).
    // Throws HistoryError.
    std::vector<HistoryCheck> checksOf(const std::string& page, const std::string& anchor,
                                       bool exact);
    // Empties the history: every run, check and query goes. Throws HistoryError.
    void clear();

private:
    void open(bool makeFolder);
    void migrate();
    std::optional<PreviousCheck> previousOf(const std::string& page, const std::string& anchor,
                                            bool exact, std::int64_t session);
    // The checks the statement `s` selects: id, checked_at, backend, page, anchor, exact,
    // address, page_verdict, link_verdict, error, session, live_verdict; with `withPrevious`, each with its
    // previous check, and with `changedOnly` only those that changed since it.
    std::vector<HistoryCheck> readChecks(sqlite::Statement& s, bool withPrevious,
                                         bool changedOnly);

    // The statement of `sql` in `slot`, prepared at its first use and kept: a row's work is a
    // few statements, and preparing them again for every row would cost as much as running them.
    sqlite::Statement& cached(std::unique_ptr<sqlite::Statement>& slot, std::string_view sql);

    std::string m_path;
    std::unique_ptr<sqlite::Database> m_db;
    std::unique_ptr<sqlite::Statement> m_previousStatement, m_checkStatement, m_queryStatement;
    std::int64_t m_run = 0, m_session = 0;
    bool m_exact = true;
};

}  // namespace veldorik
