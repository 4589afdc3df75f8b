/*
 * Opens the SQLite history at a path, creating or upgrading it first, then writes the checks of a
 * run into it and reads them back. A writer calls beginRun before keep, since keep stores each row
 * under the run, session and exact mode that beginRun set; reading needs no run. keep looks up a
 * link's earlier verdicts through previousOf and writes the check, its terms, losses and queries
 * in one transaction. latest and checksOf select rows differently, but both pass them through
 * readChecks, which hands a sink one check at a time. An sqlite::Error raised on these paths is
 * turned into a historyFailed error that names the path.
 */
#include "history/HistoryStore.h"

#include <sys/stat.h>

#include <cerrno>
#include <nlohmann/json.hpp>

#include "base/ErrorText.h"
#include "base/ListLine.h"
#include "base/Text.h"
#include "history/HistoryFile.h"
#include "history/HistoryMigration.h"
#include "history/HistoryTerms.h"
#include "history/LossRecord.h"
#include "history/VerdictChange.h"
#include "history/Sqlite.h"
#include "live/LiveVerdict.h"
#include "live/RenderJson.h"
#include "live/RobotsJson.h"
#include "search/Verdicts.h"

namespace veldorik {
namespace {

// How a check of a row ended, as the checks table keeps it.
std::int64_t stateCode(CheckResult::State state) {
    // These numbers are stored in files, and the SQL in previousOf and in the schema's
    // check_states view tests for a literal 1, so changing a code would misread every history
    // already kept.
    switch (state) {
        case CheckResult::State::NotAsked: return 0;
        case CheckResult::State::Verdict: return 1;
        case CheckResult::State::RowFailure: return 2;
    }
    // Reached only by a value outside the enumerators, which is then kept as not asked.
    return 0;
}

// How the live check of a row ended, as the checks table keeps it.
std::int64_t liveStateCode(const RowResult& row) {
    // A row without a live result is kept as 0, so it stays apart from a live check that ran and
    // failed, which is kept as 2.
    if (!row.live) return stateCode(CheckResult::State::NotAsked);
    return stateCode(row.live->failed() ? CheckResult::State::RowFailure
                                        : CheckResult::State::Verdict);
}

// Lets a stored text through only when its state is 1. A check that failed or was not asked may
// still have text in its cell, and that text must not be compared as if it were a verdict.
std::optional<std::string> verdictOrNothing(std::int64_t state, std::string text) {
    if (state != stateCode(CheckResult::State::Verdict)) return std::nullopt;
    return text;
}

// A list of texts (a table's headers, a line's other columns) as the history keeps it: a JSON
// array of strings.
std::string textList(const std::vector<std::string>& texts) {
    // The replace handler swaps invalid UTF-8 for the replacement character. With the default
    // handler dump would throw a JSON exception, which the callers, catching sqlite::Error, would
    // not turn into a history error. An empty list gives [], the same as the columns' default.
    return nlohmann::json(texts).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The texts of a kept list; none when it is not one (a file another program edited).
std::vector<std::string> textsOf(const std::string& kept) {
    // With exceptions turned off, broken JSON gives a discarded value, which is not an array and
    // so ends as an empty list.
    const nlohmann::json list = nlohmann::json::parse(kept, nullptr, false);
    std::vector<std::string> texts;
    if (!list.is_array()) return texts;
    // An item that is not a string becomes an empty text instead of being dropped, so later
    // columns stay under their headers: ["a",5,"b"] gives "a", "" and "b".
    for (const nlohmann::json& text : list)
        texts.push_back(text.is_string() ? text.get<std::string>() : std::string());
    return texts;
}

}  // namespace

// The usual way in: a history that may be written, through the default VFS.
HistoryStore::HistoryStore(const std::string& path, bool makeFolder)
    : HistoryStore(path, Opening{.makeFolder = makeFolder, .snapshot = false, .vfs = {}}) {}

HistoryStore::HistoryStore(const std::string& path, const Opening& opening) : m_path(path) {
    try {
        open(opening);
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
}

HistoryStore::~HistoryStore() {
    // The statements go before the connection they belong to.
    m_losses.reset();
    m_previousStatement.reset();
    m_checkStatement.reset();
    m_queryStatement.reset();
}

// Made on first use over the store's own connection, so what it writes during keep belongs to
// keep's transaction and is rolled back with it.
LossRecord& HistoryStore::losses() {
    if (!m_losses) m_losses = std::make_unique<LossRecord>(*m_db, m_path);
    return *m_losses;
}

// Prepares the statement the first time a slot is used and returns the same one afterwards. The
// SQL is ignored once the slot is filled, so a slot must be used with one text only. The reset
// also clears away a use that stopped halfway, for example when an exception left it standing on a
// row.
sqlite::Statement& HistoryStore::cached(std::unique_ptr<sqlite::Statement>& slot,
                                        std::string_view sql) {
    if (!slot) slot = std::make_unique<sqlite::Statement>(*m_db, sql);
    slot->reset();
    return *slot;
}

void HistoryStore::open(const Opening& opening) {
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0) {
        // Only a file that does not exist leads to a new one; a failure such as denied access is
        // reported instead. A snapshot is for reading, so it never creates anything.
        if (errno != ENOENT || opening.snapshot)
            throw historyFailed(m_path, systemErrorText(errno));
        if (opening.makeFolder) makeFolders(m_path);
        createHistoryFile(m_path, opening.vfs);
    }
    // Done for a file just created too, because another writer may have put its own there between
    // the stat and the creation. It comes before the open, as opening a file as a database may
    // already write to it.
    checkHeader(m_path);
    if (opening.snapshot) {
        m_db = std::make_unique<sqlite::Database>(
            snapshotUri(m_path), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, opening.vfs);
        if (userVersion(*m_db) != kSchemaVersion) {
            migrate(*m_db, m_path);  // refuses a newer file as a writer does
            throw historyFailed(m_path, "it is of an older version, which only a program that "
                                        "may write in its folder can bring up to date");
        }
        return;
    }
    m_db = std::make_unique<sqlite::Database>(m_path, SQLITE_OPEN_READWRITE, opening.vfs);
    applySettings(*m_db);
    migrate(*m_db, m_path);
}

void HistoryStore::beginRun(const HistoryRun& run) {
    try {
        sqlite::Transaction transaction(*m_db);
        std::optional<std::int64_t> session;
        // A resumed run takes over the session of the newest run with the same results file.
        // Sessions carry along a chain: if run 1 is resumed by run 4 and that by run 7, all three
        // have session 1. The search must precede the insert below, or it would find the new row
        // itself, whose session is still NULL.
        if (run.resumes && !run.resultsFile.empty()) {
            sqlite::Statement s = m_db->prepare(
                "SELECT session FROM runs WHERE results_file = ?1 ORDER BY id DESC LIMIT 1");
            s.bind(1, run.resultsFile);
            if (s.step()) session = s.integer(0);
        }
        m_db->prepare(
                "INSERT INTO runs (started_at, program, backend, exact, results_file, "
                "other_headers) VALUES (?1, ?2, ?3, ?4, ?5, ?6)")
            .bind(1, isoUtc(std::chrono::system_clock::now()))
            .bind(2, run.program)
            .bind(3, run.backend)
            .bind(4, std::int64_t{run.exact})
            .bindOptional(5, run.resultsFile.empty() ? std::nullopt : std::optional(run.resultsFile))
            .bind(6, textList(run.otherHeaders))
            .run();
        m_run = m_db->lastInsertId();
        // With no run to continue, the run starts a session under its own id. That id is known
        // only after the insert, which is why the session is written by a separate update.
        m_session = session.value_or(m_run);
        m_db->prepare("UPDATE runs SET session = ?1 WHERE id = ?2")
            .bind(1, m_session)
            .bind(2, m_run)
            .run();
        transaction.commit();
        m_exact = run.exact;
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
}

// Finds the newest check of the same link from another session that reached at least one verdict;
// checks that only failed are passed over. Leaving out the whole session means that a line asked
// again within a run, or after it was resumed, is compared with what was known before that run.
// Equal times are settled by the higher id. The page, anchor and acceptor must already be in list
// form, as they are matched exactly.
std::optional<PreviousCheck> HistoryStore::previousOf(const std::string& page,
                                                      const std::string& anchor, bool exact,
                                                      const std::string& acceptor,
                                                      std::int64_t session) {
    sqlite::Statement& s = cached(
        m_previousStatement,
        "SELECT c.checked_at, c.page_state, c.page_verdict, c.link_state, c.link_verdict, "
        "c.live_state, c.live_verdict "
        "FROM checks c JOIN runs r ON r.id = c.run_id "
        "WHERE c.page = ?1 AND c.anchor = ?2 AND c.exact = ?3 AND c.acceptor = ?5 "
        "AND r.session <> ?4 AND (c.page_state = 1 OR c.link_state = 1 OR c.live_state = 1) "
        "ORDER BY c.checked_at DESC, c.id DESC LIMIT 1");
    s.bind(1, page).bind(2, anchor).bind(3, std::int64_t{exact}).bind(4, session).bind(5, acceptor);
    if (!s.step()) return std::nullopt;
    PreviousCheck previous{s.text(0), verdictOrNothing(s.integer(1), s.text(2)),
                           verdictOrNothing(s.integer(3), s.text(4)),
                           verdictOrNothing(s.integer(5), s.text(6))};
    // LIMIT 1 leaves the statement standing on its row; the reset ends that read instead of
    // holding it open until the next lookup.
    s.reset();
    return previous;
}

// Stores one row and returns the check it is to be compared with, or nothing when the link has no
// earlier verdict. A row without a page is not stored at all, and m_lastCheck then stays 0, as it
// does when the write fails.
std::optional<PreviousCheck> HistoryStore::keep(const RowResult& row,
                                                std::chrono::system_clock::time_point when) {
    m_lastCheck = 0;
    if (row.page.empty()) return std::nullopt;
    const LineLink none;
    const LineLink& link = row.link ? *row.link : none;
    try {
        sqlite::Transaction transaction(*m_db);
        // Kept and found under the list rule, as both front ends read a table's cells.
        const std::string page = listLine(row.page), anchor = listLine(row.anchor),
                          acceptor = listLine(link.acceptor);
        std::optional<PreviousCheck> previous =
            previousOf(page, anchor, m_exact, acceptor, m_session);
        // This insert also fires the tracked_on_check trigger, so the link's row in tracked
        // changes in the same transaction. The live columns get empty texts and a zero status when
        // the row has no live result.
        cached(m_checkStatement,
               "INSERT INTO checks (run_id, checked_at, line, page, anchor, exact, address, "
               "page_state, page_verdict, link_state, link_verdict, error, live_state, "
               "live_verdict, donor, acceptor, others, live_href, live_rel, live_status, live_url, "
               "live_robots_txt, live_robot_view, live_render) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
               "?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24)")
            .bind(1, m_run)
            .bind(2, isoUtc(when))
            .bind(3, static_cast<std::int64_t>(row.line))
            .bind(4, page)
            .bind(5, anchor)
            .bind(6, std::int64_t{m_exact})
            .bind(7, row.cells[0])
            .bind(8, stateCode(row.pageCheck.state))
            .bind(9, row.cells[1])
            .bind(10, stateCode(row.linkCheck.state))
            .bind(11, row.cells[2])
            .bind(12, row.error())
            .bind(13, liveStateCode(row))
            .bind(14, row.liveCell())
            .bind(15, link.donor)
            .bind(16, acceptor)
            .bind(17, textList(link.others))
            .bind(18, row.live ? row.live->href.value_or("") : std::string())
            .bind(19, row.live ? joined(row.live->rel) : std::string())
            .bind(20, std::int64_t{row.live ? row.live->status : 0})
            .bind(21, row.live ? row.live->url : std::string())
            .bind(22, row.live ? jsonText(robotsTxtJson(row.live->robotsTxt)) : std::string())
            .bind(23, row.live ? jsonText(robotViewJson(row.live->robot)) : std::string())
            .bind(24, row.live ? jsonText(renderJson(row.live->render)) : std::string())
            .run();
        // SQLite restores the last insert id when a trigger ends, so this is the row in checks and
        // not the one the trigger wrote to tracked. It has to be read before the terms, losses and
        // queries add rows of their own.
        const std::int64_t check = m_db->lastInsertId();
        keepTerms(cached(m_termsStatement, kTermsInsert), check, row);
        const std::string at = isoUtc(when), live = row.liveCell();
        losses().kept({check, page, anchor, m_exact, acceptor, row.cells[1],
                       row.cells[2], live, at},
                      previous);
        sqlite::Statement& insertQuery = cached(
            m_queryStatement,
            "INSERT INTO queries (check_id, position, query, http_status, request_id, reqid) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        // Positions count from 0 in the order the queries were made; with the check's id they form
        // the primary key, and readChecks sorts by them.
        std::int64_t position = 0;
        for (const QueryRecord& q : row.queries()) {
            insertQuery.bind(1, check)
                .bind(2, position++)
                .bind(3, q.query)
                .bind(4, std::int64_t{q.httpStatus})
                .bind(5, q.requestId)
                .bind(6, q.reqid)
                .run();
        }
        transaction.commit();
        // Set only after the commit, so a nonzero value always names a check that is really in the
        // file.
        m_lastCheck = check;
        return previous;
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
}

namespace {

// The columns readChecks takes, in its order.
constexpr std::string_view kCheckColumns =
    "SELECT c.id, c.checked_at, r.backend, c.page, c.anchor, c.exact, c.address, "
    "c.page_verdict, c.link_verdict, c.error, r.session, c.live_verdict, c.line, c.donor, "
    "c.acceptor, r.other_headers, c.others, c.live_href, c.live_rel, c.live_status, c.live_url, "
    "c.live_robots_txt, c.live_robot_view, c.live_render, (SELECT min(f.path) FROM check_files f "
    "WHERE f.check_id = c.id AND f.kind = 'evidence') "
    "FROM checks c JOIN runs r ON r.id = c.run_id ";

}  // namespace

// Reads the rows of a statement built on kCheckColumns, whose column order the numbers below
// depend on. previousOf sets no upper time limit, so withPrevious suits only rows that are the
// latest of their link, as latest passes them; for an older row it could return a later check. The
// sink gets a reference to a buffer that the next row overwrites, so it must copy what it wants to
// keep, and it returns false to stop.
void HistoryStore::readChecks(sqlite::Statement& s, bool withPrevious, bool changedOnly,
                              const CheckSink& each) {
    sqlite::Statement queries = m_db->prepare(
        "SELECT query, http_status, request_id, reqid FROM queries WHERE check_id = ?1 "
        "ORDER BY position");
    sqlite::Statement terms = m_db->prepare(kTermsSelect);
    // One check at a time, its buffers used again for the next, so that the memory a reading
    // takes does not grow with the history.
    HistoryCheck c;
    while (s.step()) {
        c.checkedAt = s.text(1);
        c.backend = s.text(2);
        c.page = s.text(3);
        c.anchor = s.text(4);
        c.exact = s.integer(5) != 0;
        c.cells = {s.text(6), s.text(7), s.text(8)};
        c.error = s.text(9);
        c.liveCell = s.text(11);
        c.line = static_cast<std::size_t>(s.integer(12));
        c.donor = s.text(13);
        c.acceptor = s.text(14);
        c.otherHeaders = textsOf(s.text(15));
        c.others = textsOf(s.text(16));
        c.href = s.text(17);
        c.rel = s.text(18);
        c.status = static_cast<long>(s.integer(19));
        c.finalAddress = s.text(20);
        c.robotsTxt = s.text(21);
        c.robotView = s.text(22);
        c.render = s.text(23);
        c.evidence = s.text(24);
        // The buffer still holds the preceding row's values, so this is emptied even when no
        // lookup follows.
        c.previous.reset();
        if (withPrevious)
            c.previous = previousOf(c.page, c.anchor, c.exact, c.acceptor, s.integer(10));
        // A link with no earlier verdict does not count as changed and is skipped. For the same
        // reason changedOnly without withPrevious would let nothing through.
        if (changedOnly &&
            !(c.previous &&
              compareVerdicts(*c.previous, c.cells[1], c.cells[2], c.liveCell).changed))
            continue;
        c.queries.clear();
        queries.bind(1, s.integer(0));
        while (queries.step()) {
            QueryRecord q;
            q.query = queries.text(0);
            q.httpStatus = static_cast<long>(queries.integer(1));
            q.requestId = queries.text(2);
            q.reqid = queries.text(3);
            c.queries.push_back(std::move(q));
        }
        // SQLite refuses to bind a statement that has been stepped and not reset, so the next
        // check's id could not be bound without this.
        queries.reset();
        readTerms(terms, s.integer(0), c);
        if (!each(c)) break;
    }
}

// Keeps a check only if its link has no newer one. Of two checks with the same time, say ids 5 and
// 9, the one with id 9 is taken. Failed checks count here, unlike in previousOf, so a link's
// latest check may hold an error while its previous one holds verdicts. A filter left unset is
// bound as NULL, which switches its condition off.
void HistoryStore::latest(const Filter& filter, const CheckSink& each) {
    try {
        sqlite::Statement s = m_db->prepare(
            std::string(kCheckColumns) +
            "WHERE NOT EXISTS (SELECT 1 FROM checks n WHERE n.page = c.page "
            "AND n.anchor = c.anchor AND n.exact = c.exact AND n.acceptor = c.acceptor "
            "AND (n.checked_at > c.checked_at OR (n.checked_at = c.checked_at AND n.id > c.id))) "
            "AND (?1 IS NULL OR c.page = ?1) AND (?2 IS NULL OR c.checked_at >= ?2) "
            "ORDER BY c.page, c.anchor, c.exact DESC, c.acceptor");
        s.bindOptional(1, filter.page).bindOptional(2, filter.since);
        readChecks(s, true, filter.changedOnly, each);
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
}

std::vector<HistoryCheck> HistoryStore::latest(const Filter& filter) {
    std::vector<HistoryCheck> found;
    latest(filter, [&](const HistoryCheck& c) {
        found.push_back(c);
        return true;
    });
    return found;
}

// Gives every kept check of one link, newest first, failed ones included, with previous left
// empty. The arguments go through listLine because keep stores the texts that way; a no-break
// space in a given anchor would otherwise match nothing.
std::vector<HistoryCheck> HistoryStore::checksOf(const std::string& page,
                                                 const std::string& anchor, bool exact,
                                                 const std::string& acceptor) {
    std::vector<HistoryCheck> found;
    try {
        sqlite::Statement s = m_db->prepare(
            std::string(kCheckColumns) +
            "WHERE c.page = ?1 AND c.anchor = ?2 AND c.exact = ?3 AND c.acceptor = ?4 "
            "ORDER BY c.checked_at DESC, c.id DESC");
        s.bind(1, listLine(page))
            .bind(2, listLine(anchor))
            .bind(3, std::int64_t{exact})
            .bind(4, listLine(acceptor));
        readChecks(s, false, false, [&](const HistoryCheck& c) {
            found.push_back(c);
            return true;
        });
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
    return found;
}

void HistoryStore::clear() {
    try {
        sqlite::Transaction transaction(*m_db);
        // Rows that point at others go first: tracked and losses refer to checks without a
        // cascade, so deleting checks before them would break the foreign keys. The rows of
        // check_terms go with their checks by cascade.
        m_db->exec(
            "DELETE FROM tracked; DELETE FROM loss_told; DELETE FROM losses; DELETE FROM queries; "
            "DELETE FROM check_files; DELETE FROM checks; DELETE FROM runs;");
        transaction.commit();
        // No run has the id 0, so the foreign key refuses further checks until beginRun is called
        // again.
        m_run = 0;
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
}

std::vector<RunTotals> HistoryStore::runs(const std::optional<std::string>& since) {
    std::vector<RunTotals> found;
    try {
        // The last check of every line of a run (a resumed run is one with the run it goes on
        // with, and may have asked a line again), the runs in the order they began.
        sqlite::Statement s = m_db->prepare(
            "WITH picked AS (SELECT DISTINCT r.session FROM checks c JOIN runs r "
            "ON r.id = c.run_id WHERE ?1 IS NULL OR c.checked_at >= ?1), "
            "last AS (SELECT r.session, c.page_state, c.page_verdict, c.link_state, "
            "c.link_verdict, c.live_state, c.live_verdict, ROW_NUMBER() OVER (PARTITION BY "
            "r.session, c.line ORDER BY c.checked_at DESC, c.id DESC) AS n "
            "FROM checks c JOIN runs r ON r.id = c.run_id WHERE r.session IN picked) "
            "SELECT l.session, (SELECT MIN(started_at) FROM runs WHERE session = l.session) AS "
            "began, l.page_state, l.page_verdict, l.link_state, l.link_verdict, l.live_state, "
            "l.live_verdict FROM last l WHERE l.n = 1 ORDER BY began, l.session");
        s.bindOptional(1, since);
        const std::int64_t verdict = stateCode(CheckResult::State::Verdict);
        std::optional<std::int64_t> session;
        while (s.step()) {
            // Rows of a session arrive together because the order is by start and then by session,
            // so two sessions begun at the same moment do not mix. The first row always differs
            // from the empty optional and opens the first entry.
            if (s.integer(0) != session) {
                session = s.integer(0);
                found.push_back({utcSeconds(s.text(1)).value_or(0), 0, 0, 0, 0});
            }
            RunTotals& run = found.back();
            ++run.lines;
            // Lines that failed or were not asked are in the line count but in none of these
            // three, since each also needs the verdict state.
            if (s.integer(2) == verdict && s.text(3) == statusInIndex()) ++run.pagesIndexed;
            if (s.integer(4) == verdict && s.text(5) == statusInIndex()) ++run.linksIndexed;
            if (s.integer(6) == verdict && linkOnPage(s.text(7))) ++run.liveFound;
        }
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
    return found;
}

// Lists single runs, so a resumed run appears beside the one it continues. Runs with no check in
// the period are left out.
std::vector<HistoryRun> HistoryStore::runHeads(const std::optional<std::string>& since) {
    std::vector<HistoryRun> found;
    try {
        sqlite::Statement s = m_db->prepare(
            "SELECT program, backend, exact, results_file, other_headers, session <> id "
            "FROM runs r WHERE EXISTS (SELECT 1 FROM checks c WHERE c.run_id = r.id "
            "AND (?1 IS NULL OR c.checked_at >= ?1)) ORDER BY started_at, id");
        s.bindOptional(1, since);
        // The resumes flag comes from session <> id: it is true only for a run that joined an
        // earlier session, and false for one that asked to resume but found no run with its
        // results file.
        while (s.step())
            found.push_back({s.text(0), s.text(1), s.integer(2) != 0,
                             s.optionalText(3).value_or(""), s.integer(5) != 0,
                             textsOf(s.text(4))});
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
    return found;
}

// EXISTS gives one row holding 0 or 1 and lets SQLite stop at the first match.
bool HistoryStore::keptRobotView(const std::optional<std::string>& since) {
    try {
        sqlite::Statement s = m_db->prepare(
            "SELECT EXISTS (SELECT 1 FROM checks WHERE live_robot_view <> '' "
            "AND (?1 IS NULL OR checked_at >= ?1))");
        s.bindOptional(1, since);
        return s.step() && s.integer(0) != 0;
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
}

}  // namespace veldorik
