#include "history/HistoryStore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/DataFolder.h"
#include "history/Sqlite.h"
#include "live/LiveVerdict.h"
#include "search/Verdicts.h"

namespace veldorik {
namespace {

constexpr int kBusyTimeoutMs = 30'000;

// The schema, one step a version: step i brings a file of version i to version i + 1. A step once
// shipped never changes; a new version adds a step.
constexpr std::string_view kSchemaSteps[HistoryStore::kSchemaVersion] = {
    // 1: runs, their rows and the queries of each.
    R"sql(
CREATE TABLE runs (
    id INTEGER PRIMARY KEY,
    started_at TEXT NOT NULL,
    program TEXT NOT NULL,
    backend TEXT NOT NULL,
    exact INTEGER NOT NULL
);
CREATE TABLE checks (
    id INTEGER PRIMARY KEY,
    run_id INTEGER NOT NULL REFERENCES runs(id) ON DELETE CASCADE,
    checked_at TEXT NOT NULL,
    line INTEGER NOT NULL,
    page TEXT NOT NULL,
    anchor TEXT NOT NULL,
    exact INTEGER NOT NULL,
    address TEXT NOT NULL,
    page_state INTEGER NOT NULL,
    page_verdict TEXT NOT NULL,
    link_state INTEGER NOT NULL,
    link_verdict TEXT NOT NULL,
    error TEXT NOT NULL
);
CREATE TABLE queries (
    check_id INTEGER NOT NULL REFERENCES checks(id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    query TEXT NOT NULL,
    http_status INTEGER NOT NULL,
    request_id TEXT NOT NULL,
    PRIMARY KEY (check_id, position)
);
)sql",
    // 2: a resumed run goes on as the same session as the run it resumes; the API document's
    // reqid beside the answer's x-request-id; the rows found by page, anchor and mode.
    R"sql(
ALTER TABLE runs ADD COLUMN session INTEGER;
UPDATE runs SET session = id;
ALTER TABLE runs ADD COLUMN results_file TEXT;
ALTER TABLE queries ADD COLUMN reqid TEXT NOT NULL DEFAULT '';
CREATE INDEX checks_by_key ON checks (page, anchor, exact, checked_at);
)sql",
    // 3: the live check of the donor page, its state coded as page_state and link_state are.
    R"sql(
ALTER TABLE checks ADD COLUMN live_state INTEGER NOT NULL DEFAULT 0;
ALTER TABLE checks ADD COLUMN live_verdict TEXT NOT NULL DEFAULT '';
)sql",
};

// How a check of a row ended, as the checks table keeps it.
std::int64_t stateCode(CheckResult::State state) {
    switch (state) {
        case CheckResult::State::NotAsked: return 0;
        case CheckResult::State::Verdict: return 1;
        case CheckResult::State::RowFailure: return 2;
    }
    return 0;
}

std::string systemError(int error) {
    char buf[256];
    return strerror_r(error, buf, sizeof buf);  // the GNU form: returns the text
}

HistoryError failed(const std::string& path, const std::string& why) {
    return HistoryError(false, "the history " + path + ": " + why);
}

HistoryError notOurs(const std::string& path, const std::string& why) {
    return HistoryError(true, path + " is not a Veldorik history: " + why +
                                  "; it is left as it is (name another file with --history)");
}

std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

// Looks at the file's first bytes, without opening it as a database (which may write to it):
// an SQLite file of ours has the SQLite header and our application id.
void checkHeader(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) throw failed(path, systemError(errno));
    if (!S_ISREG(st.st_mode)) throw notOurs(path, "it is not a regular file");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw failed(path, systemError(errno));
    unsigned char header[100] = {};
    std::size_t got = 0;
    while (got < sizeof header) {
        const ssize_t n = ::read(fd, header + got, sizeof header - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    static constexpr char kMagic[] = "SQLite format 3";  // and its terminating zero
    if (got < sizeof header || std::memcmp(header, kMagic, sizeof kMagic) != 0)
        throw notOurs(path, got == 0 ? "it is empty" : "it is not an SQLite database");
    const std::uint32_t id = bigEndian32(header + 68);
    if (id == 0)
        throw notOurs(path, "it is an SQLite database without Veldorik's application id "
                            "(another program's)");
    if (id != HistoryStore::kApplicationId) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "0x%08X", id);
        throw notOurs(path, std::string("it is another program's SQLite database (application id ") +
                                hex + ")");
    }
}

void applySettings(sqlite::Database& db) {
    sqlite3_busy_timeout(db.handle(), kBusyTimeoutMs);
    // In WAL mode a committed row survives a killed or crashed program without a disk flush at
    // every row (which would cost more than a row's own work on a fast list); a power loss may
    // take the rows since the last checkpoint.
    db.exec("PRAGMA synchronous = NORMAL");
    db.exec("PRAGMA foreign_keys = ON");
}

int userVersion(sqlite::Database& db) {
    sqlite::Statement s = db.prepare("PRAGMA user_version");
    return s.step() ? static_cast<int>(s.integer(0)) : 0;
}

// Brings the schema from version `from` to the current one, in the transaction of the caller.
void runSchemaSteps(sqlite::Database& db, int from) {
    for (int v = from; v < HistoryStore::kSchemaVersion; ++v)
        db.exec(kSchemaSteps[static_cast<std::size_t>(v)]);
    db.exec("PRAGMA user_version = " + std::to_string(HistoryStore::kSchemaVersion));
}

// Makes a new history in a file of its own beside `path` and only then gives it that name, so
// that nobody ever opens a file half made, and a file made meanwhile by another writer wins.
void create(const std::string& path) {
    std::string temporary = path + ".new-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) throw failed(path, "cannot create it: " + systemError(errno));
    ::close(fd);
    try {
        {
            sqlite::Database db(temporary, SQLITE_OPEN_READWRITE);
            db.exec("PRAGMA application_id = " + std::to_string(HistoryStore::kApplicationId));
            db.exec("PRAGMA journal_mode = WAL");
            db.exec("BEGIN");
            runSchemaSteps(db, 0);
            db.exec("COMMIT");
        }
        if (::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST)
            throw failed(path, "cannot create it: " + systemError(errno));
    } catch (const sqlite::Error& e) {
        ::unlink(temporary.c_str());
        throw failed(path, std::string("cannot create it: ") + e.what());
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
    ::unlink(temporary.c_str());
}

// Makes the folders of `path` that are missing, private to the user.
void makeFolders(const std::string& path) {
    std::string warning, error;  // one open to others is told of where the program starts
    if (!makePrivateFolder(path.substr(0, path.rfind('/')), warning, error))
        throw failed(path, error);
}

// How the live check of a row ended, as the checks table keeps it.
std::int64_t liveStateCode(const RowResult& row) {
    if (!row.live) return stateCode(CheckResult::State::NotAsked);
    return stateCode(row.live->failed() ? CheckResult::State::RowFailure
                                        : CheckResult::State::Verdict);
}

// A live cell that is a verdict (not empty, not a failure).
bool isLiveVerdict(std::string_view cell) {
    return !cell.empty() && !cell.starts_with(rowFailureCell(""));
}

std::optional<std::string> verdictOrNothing(std::int64_t state, std::string text) {
    if (state != stateCode(CheckResult::State::Verdict)) return std::nullopt;
    return text;
}

}  // namespace

std::string isoUtc(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    char text[32] = "";
    if (gmtime_r(&t, &utc)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::optional<std::string> parseIsoUtc(std::string_view text) {
    const std::string s(text);
    std::tm tm{};
    const char* end = ::strptime(s.c_str(), "%Y-%m-%d", &tm);
    if (!end || end - s.c_str() != 10) return std::nullopt;
    if (*end != '\0') {
        end = ::strptime(end, "T%H:%M:%S", &tm);
        if (!end || std::string_view(end) != "Z") return std::nullopt;
    }
    // Normalized through the calendar, so that 2026-02-30 is refused rather than read as March.
    std::tm check = tm;
    const std::time_t t = ::timegm(&check);
    if (t == static_cast<std::time_t>(-1) || check.tm_mday != tm.tm_mday ||
        check.tm_mon != tm.tm_mon)
        return std::nullopt;
    char iso[32] = "";
    std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &check);
    return iso;
}

VerdictChange compareVerdicts(const PreviousCheck& previous, std::string_view pageCell,
                              std::string_view linkCell, std::string_view liveCell) {
    VerdictChange change;
    const auto compare = [&](const std::optional<std::string>& before, std::string_view now,
                             bool& lost) {
        if (!before || !isVerdict(now) || *before == now) return;
        change.changed = true;
        lost = *before == statusInIndex();
    };
    compare(previous.pageVerdict, pageCell, change.pageLost);
    compare(previous.linkVerdict, linkCell, change.linkLost);
    if (previous.liveVerdict && isLiveVerdict(liveCell) && *previous.liveVerdict != liveCell) {
        change.changed = true;
        change.liveLost = linkOnPage(*previous.liveVerdict) && !linkOnPage(liveCell);
    }
    return change;
}

std::string HistoryStore::defaultPath() {
    const std::string folder = dataFolder();
    return folder.empty() ? folder : folder + "/history.sqlite3";
}

HistoryStore::HistoryStore(const std::string& path, bool makeFolder) : m_path(path) {
    try {
        open(makeFolder);
    } catch (const sqlite::Error& e) {
        throw failed(m_path, e.what());
    }
}

HistoryStore::~HistoryStore() {
    // The statements go before the connection they belong to.
    m_previousStatement.reset();
    m_checkStatement.reset();
    m_queryStatement.reset();
}

sqlite::Statement& HistoryStore::cached(std::unique_ptr<sqlite::Statement>& slot,
                                        std::string_view sql) {
    if (!slot) slot = std::make_unique<sqlite::Statement>(*m_db, sql);
    slot->reset();
    return *slot;
}

void HistoryStore::open(bool makeFolder) {
    struct stat st {};
    if (::stat(m_path.c_str(), &st) != 0) {
        if (errno != ENOENT) throw failed(m_path, systemError(errno));
        if (makeFolder) makeFolders(m_path);
        create(m_path);
    }
    checkHeader(m_path);
    m_db = std::make_unique<sqlite::Database>(m_path, SQLITE_OPEN_READWRITE);
    applySettings(*m_db);
    migrate();
}

void HistoryStore::migrate() {
    const auto tooNew = [&](int version) {
        return notOurs(m_path, "it was written by a newer Veldorik (history version " +
                                   std::to_string(version) + "; this one knows up to " +
                                   std::to_string(kSchemaVersion) + ")");
    };
    const int version = userVersion(*m_db);
    if (version > kSchemaVersion) throw tooNew(version);
    if (version == kSchemaVersion) return;
    sqlite::Transaction transaction(*m_db);
    // Another writer may have brought it up to date meanwhile.
    const int now = userVersion(*m_db);
    if (now > kSchemaVersion) throw tooNew(now);
    if (now < kSchemaVersion) runSchemaSteps(*m_db, now);
    transaction.commit();
}

void HistoryStore::beginRun(const HistoryRun& run) {
    try {
        sqlite::Transaction transaction(*m_db);
        std::optional<std::int64_t> session;
        if (run.resumes && !run.resultsFile.empty()) {
            sqlite::Statement s = m_db->prepare(
                "SELECT session FROM runs WHERE results_file = ?1 ORDER BY id DESC LIMIT 1");
            s.bind(1, run.resultsFile);
            if (s.step()) session = s.integer(0);
        }
        m_db->prepare(
                "INSERT INTO runs (started_at, program, backend, exact, results_file) "
                "VALUES (?1, ?2, ?3, ?4, ?5)")
            .bind(1, isoUtc(std::chrono::system_clock::now()))
            .bind(2, run.program)
            .bind(3, run.backend)
            .bind(4, std::int64_t{run.exact})
            .bindOptional(5, run.resultsFile.empty() ? std::nullopt : std::optional(run.resultsFile))
            .run();
        m_run = m_db->lastInsertId();
        m_session = session.value_or(m_run);
        m_db->prepare("UPDATE runs SET session = ?1 WHERE id = ?2")
            .bind(1, m_session)
            .bind(2, m_run)
            .run();
        transaction.commit();
        m_exact = run.exact;
    } catch (const sqlite::Error& e) {
        throw failed(m_path, e.what());
    }
}

std::optional<PreviousCheck> HistoryStore::previousOf(const std::string& page,
                                                      const std::string& anchor, bool exact,
                                                      std::int64_t session) {
    sqlite::Statement& s = cached(
        m_previousStatement,
        "SELECT c.checked_at, c.page_state, c.page_verdict, c.link_state, c.link_verdict, "
        "c.live_state, c.live_verdict "
        "FROM checks c JOIN runs r ON r.id = c.run_id "
        "WHERE c.page = ?1 AND c.anchor = ?2 AND c.exact = ?3 AND r.session <> ?4 "
        "AND (c.page_state = 1 OR c.link_state = 1 OR c.live_state = 1) "
        "ORDER BY c.checked_at DESC, c.id DESC LIMIT 1");
    s.bind(1, page).bind(2, anchor).bind(3, std::int64_t{exact}).bind(4, session);
    if (!s.step()) return std::nullopt;
    PreviousCheck previous{s.text(0), verdictOrNothing(s.integer(1), s.text(2)),
                           verdictOrNothing(s.integer(3), s.text(4)),
                           verdictOrNothing(s.integer(5), s.text(6))};
    s.reset();
    return previous;
}

std::optional<PreviousCheck> HistoryStore::keep(const RowResult& row,
                                                std::chrono::system_clock::time_point when) {
    if (row.page.empty()) return std::nullopt;
    try {
        sqlite::Transaction transaction(*m_db);
        std::optional<PreviousCheck> previous = previousOf(row.page, row.anchor, m_exact, m_session);
        cached(m_checkStatement,
               "INSERT INTO checks (run_id, checked_at, line, page, anchor, exact, address, "
               "page_state, page_verdict, link_state, link_verdict, error, live_state, live_verdict) "
               "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)")
            .bind(1, m_run)
            .bind(2, isoUtc(when))
            .bind(3, static_cast<std::int64_t>(row.line))
            .bind(4, row.page)
            .bind(5, row.anchor)
            .bind(6, std::int64_t{m_exact})
            .bind(7, row.cells[0])
            .bind(8, stateCode(row.pageCheck.state))
            .bind(9, row.cells[1])
            .bind(10, stateCode(row.linkCheck.state))
            .bind(11, row.cells[2])
            .bind(12, row.error())
            .bind(13, liveStateCode(row))
            .bind(14, row.liveCell())
            .run();
        const std::int64_t check = m_db->lastInsertId();
        sqlite::Statement& insertQuery = cached(
            m_queryStatement,
            "INSERT INTO queries (check_id, position, query, http_status, request_id, reqid) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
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
        return previous;
    } catch (const sqlite::Error& e) {
        throw failed(m_path, e.what());
    }
}

namespace {

// The columns readChecks takes, in its order.
constexpr std::string_view kCheckColumns =
    "SELECT c.id, c.checked_at, r.backend, c.page, c.anchor, c.exact, c.address, "
    "c.page_verdict, c.link_verdict, c.error, r.session, c.live_verdict "
    "FROM checks c JOIN runs r ON r.id = c.run_id ";

}  // namespace

std::vector<HistoryCheck> HistoryStore::readChecks(sqlite::Statement& s, bool withPrevious,
                                                   bool changedOnly) {
    std::vector<HistoryCheck> found;
    sqlite::Statement queries = m_db->prepare(
        "SELECT query, http_status, request_id, reqid FROM queries WHERE check_id = ?1 "
        "ORDER BY position");
    while (s.step()) {
        HistoryCheck c;
        c.checkedAt = s.text(1);
        c.backend = s.text(2);
        c.page = s.text(3);
        c.anchor = s.text(4);
        c.exact = s.integer(5) != 0;
        c.cells = {s.text(6), s.text(7), s.text(8)};
        c.error = s.text(9);
        c.liveCell = s.text(11);
        if (withPrevious) c.previous = previousOf(c.page, c.anchor, c.exact, s.integer(10));
        if (changedOnly &&
            !(c.previous &&
              compareVerdicts(*c.previous, c.cells[1], c.cells[2], c.liveCell).changed))
            continue;
        queries.bind(1, s.integer(0));
        while (queries.step()) {
            QueryRecord q;
            q.query = queries.text(0);
            q.httpStatus = static_cast<long>(queries.integer(1));
            q.requestId = queries.text(2);
            q.reqid = queries.text(3);
            c.queries.push_back(std::move(q));
        }
        queries.reset();
        found.push_back(std::move(c));
    }
    return found;
}

std::vector<HistoryCheck> HistoryStore::latest(const Filter& filter) {
    try {
        sqlite::Statement s = m_db->prepare(
            std::string(kCheckColumns) +
            "WHERE NOT EXISTS (SELECT 1 FROM checks n WHERE n.page = c.page "
            "AND n.anchor = c.anchor AND n.exact = c.exact AND (n.checked_at > c.checked_at "
            "OR (n.checked_at = c.checked_at AND n.id > c.id))) "
            "AND (?1 IS NULL OR c.page = ?1) AND (?2 IS NULL OR c.checked_at >= ?2) "
            "ORDER BY c.page, c.anchor, c.exact DESC");
        s.bindOptional(1, filter.page).bindOptional(2, filter.since);
        return readChecks(s, true, filter.changedOnly);
    } catch (const sqlite::Error& e) {
        throw failed(m_path, e.what());
    }
}

std::vector<HistoryCheck> HistoryStore::checksOf(const std::string& page,
                                                 const std::string& anchor, bool exact) {
    try {
        sqlite::Statement s = m_db->prepare(
            std::string(kCheckColumns) +
            "WHERE c.page = ?1 AND c.anchor = ?2 AND c.exact = ?3 "
            "ORDER BY c.checked_at DESC, c.id DESC");
        s.bind(1, page).bind(2, anchor).bind(3, std::int64_t{exact});
        return readChecks(s, false, false);
    } catch (const sqlite::Error& e) {
        throw failed(m_path, e.what());
    }
}

void HistoryStore::clear() {
    try {
        sqlite::Transaction transaction(*m_db);
        m_db->exec("DELETE FROM queries; DELETE FROM checks; DELETE FROM runs;");
        transaction.commit();
        m_run = 0;
    } catch (const sqlite::Error& e) {
        throw failed(m_path, e.what());
    }
}

}  // namespace veldorik
