#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/HistoryTypes.h"
#include "search/RowResult.h"

namespace veldorik {

namespace sqlite {
class Database;
class Statement;
}
class LossRecord;

// The history of checks: every finished row of every run, the window's and the checker's, in one
// SQLite file on the user's own disk, so that a run can tell what changed since the last time.
// The queries live here; the file's making and checking in HistoryFile, its schema in
// HistoryMigration, the values it gives in HistoryTypes.
class HistoryStore {
public:
    // The schema version this program writes, kept in PRAGMA user_version.
    static constexpr int kSchemaVersion = 11;
    // PRAGMA application_id of our files: "VELD".
    static constexpr std::uint32_t kApplicationId = 0x56454C44;

    // $XDG_DATA_HOME/Veldorik/history.sqlite3, or ~/.local/share/Veldorik/ when the variable is
    // unset (or not an absolute path); empty when there is no home folder either.
    static std::string defaultPath();

    struct Opening {
        bool makeFolder = false;  // make the missing folders of the path, private to the user
        // Read the file as it is on disk, immutable: no lock, nothing made or changed beside it
        // (for a folder the user may not write), and nothing may be kept.
        bool snapshot = false;
        std::string vfs;  // the SQLite VFS the file is used through; empty: the default one
    };

    // Opens the history at `path`, creating it when there is no file (and, with `makeFolder`,
    // its folder, private to the user) and bringing an older schema up to date. A file that is
    // not our history is refused and never changed. Throws HistoryError.
    explicit HistoryStore(const std::string& path, bool makeFolder = false);
    HistoryStore(const std::string& path, const Opening& opening);
    ~HistoryStore();
    HistoryStore(const HistoryStore&) = delete;
    HistoryStore& operator=(const HistoryStore&) = delete;

    const std::string& path() const { return m_path; }

    // Starts a run; the rows kept from now on belong to it. Throws HistoryError.
    void beginRun(const HistoryRun& run);
    // Keeps a finished row, committed before this returns, and gives its previous check: the
    // last check of the same page, anchor, mode and acceptor (a table's line's, none for a
    // list's) from an earlier run that gave a verdict. A row with no page (nothing was asked) is
    // not kept. Throws HistoryError.
    std::optional<PreviousCheck> keep(const RowResult& row,
                                      std::chrono::system_clock::time_point when);

    struct Filter {
        bool changedOnly = false;  // only checks whose verdicts differ from the previous
        std::optional<std::string> since = std::nullopt;  // checked at or after this isoUtc time
        std::optional<std::string> page = std::nullopt;   // this page only
    };
    // Takes each check read, one at a time; false stops the reading.
    using CheckSink = std::function<bool(const HistoryCheck&)>;
    // The latest check of every page, anchor, mode and acceptor, with its previous check; by
    // page, anchor and acceptor, given to `each` as it is read (nothing is gathered). Throws
    // HistoryError.
    void latest(const Filter& filter, const CheckSink& each);
    std::vector<HistoryCheck> latest(const Filter& filter);
    // Every check of one page, anchor, mode and acceptor, newest first (without their previous
    // checks). Throws HistoryError.
    std::vector<HistoryCheck> checksOf(const std::string& page, const std::string& anchor,
                                       bool exact, const std::string& acceptor = {});
    // The runs that kept checks at or after `since` (an isoUtc time; nullopt: all), oldest
    // first, with what each found. Throws HistoryError.
    std::vector<RunTotals> runs(const std::optional<std::string>& since);
    // The runs that kept checks at or after `since` (nullopt: all), oldest first, as each began
    // (`resumes`: it went on with an earlier run). Throws HistoryError.
    std::vector<HistoryRun> runHeads(const std::optional<std::string>& since);
    // Whether a check at or after `since` (nullopt: any) kept the robot's view.
    bool keptRobotView(const std::optional<std::string>& since);
    // Empties the history: every run, check, query and loss goes. Throws HistoryError.
    void clear();

    // The record of each link's losses, kept by keep() (lost against the previous check, back
    // when a later check has it all again), on this history's connection.
    LossRecord& losses();
    // The check keep() kept last (a checks.id); 0 when its last row was not kept.
    std::int64_t lastCheckId() const { return m_lastCheck; }
    // Notes a file `check` left beside it, of `kind` ("evidence"). Throws HistoryError.
    void keepFile(std::int64_t check, std::string_view kind, const std::string& path);
    // The files of `kind` the checks `check` left, oldest first. Throws HistoryError.
    std::vector<std::string> filesOf(std::int64_t check, std::string_view kind);
    // The run begun last (a runs.id); 0 before beginRun().
    std::int64_t runId() const { return m_run; }

private:
    void open(const Opening& opening);
    std::optional<PreviousCheck> previousOf(const std::string& page, const std::string& anchor,
                                            bool exact, const std::string& acceptor,
                                            std::int64_t session);
    // The checks the statement `s` selects (kCheckColumns: id, checked_at, backend, page,
    // anchor, exact, address, page_verdict, link_verdict, error, session, live_verdict, and what
    // schema 4 added); with `withPrevious`,
    // each with its previous check, and with `changedOnly` only those that changed since it.
    void readChecks(sqlite::Statement& s, bool withPrevious, bool changedOnly,
                    const CheckSink& each);

    // The statement of `sql` in `slot`, prepared at its first use and kept: a row's work is a
    // few statements, and preparing them again for every row would cost as much as running them.
    sqlite::Statement& cached(std::unique_ptr<sqlite::Statement>& slot, std::string_view sql);

    std::string m_path;
    std::unique_ptr<sqlite::Database> m_db;
    std::unique_ptr<sqlite::Statement> m_previousStatement, m_checkStatement, m_queryStatement,
        m_termsStatement;
    std::unique_ptr<LossRecord> m_losses;
    std::int64_t m_run = 0, m_session = 0, m_lastCheck = 0;
    bool m_exact = true;
};

}  // namespace veldorik
