/*
 * Wraps the SQLite C interface so that handles are released by destructors and failing result
 * codes become Error exceptions. A Database prepares Statements, which keep a reference to it and
 * report failures through its check, so it must outlive them. A statement is bound, stepped and
 * read row by row, then reset before it is bound again.
 */
#include "history/Sqlite.h"

#include <utility>

namespace veldorik::sqlite {

Database::Database(const std::string& path, int flags, const std::string& vfs) {
    const int rc = sqlite3_open_v2(path.c_str(), &m_db, flags | SQLITE_OPEN_NOMUTEX,
                                   vfs.empty() ? nullptr : vfs.c_str());
    if (rc != SQLITE_OK) {
        // SQLite usually gives a handle even when opening fails. It must still be closed, and its
        // message copied first, because the text belongs to the connection.
        const std::string message = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
        sqlite3_close(m_db);
        m_db = nullptr;
        throw Error(rc, message);
    }
    // From here codes may carry detail in their upper bits, so a caller comparing with a primary
    // code such as SQLITE_BUSY must mask with 0xFF.
    sqlite3_extended_result_codes(m_db, 1);
}

Database::~Database() { sqlite3_close_v2(m_db); }

void Database::check(int code) const {
    if (code == SQLITE_OK || code == SQLITE_ROW || code == SQLITE_DONE) return;
    throw Error(code, sqlite3_errmsg(m_db));
}

void Database::checkpoint() {
    int logFrames = 0, copiedFrames = 0;
    check(sqlite3_wal_checkpoint_v2(m_db, nullptr, SQLITE_CHECKPOINT_TRUNCATE, &logFrames,
                                    &copiedFrames));
    // Outside WAL mode both counts are -1, so the call passes as having nothing to copy.
    if (copiedFrames != logFrames) throw Error(SQLITE_BUSY, "the checkpoint was not complete");
}

void Database::exec(std::string_view sql) {
    check(sqlite3_exec(m_db, std::string(sql).c_str(), nullptr, nullptr, nullptr));
}

Statement Database::prepare(std::string_view sql) { return Statement(*this, sql); }

std::int64_t Database::lastInsertId() const { return sqlite3_last_insert_rowid(m_db); }

Statement::Statement(const Database& db, std::string_view sql) : m_db(db) {
    // The length is passed, so the view needs no terminating zero; only the first statement in the
    // text is compiled.
    m_db.check(sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &m_stmt,
                                  nullptr));
}

Statement::Statement(Statement&& other) noexcept
    : m_db(other.m_db), m_stmt(std::exchange(other.m_stmt, nullptr)) {}

Statement::~Statement() { sqlite3_finalize(m_stmt); }

Statement& Statement::bind(int index, std::string_view text) {
    m_db.check(sqlite3_bind_text64(m_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT,
                                   SQLITE_UTF8));
    return *this;
}

Statement& Statement::bind(int index, std::int64_t value) {
    m_db.check(sqlite3_bind_int64(m_stmt, index, value));
    return *this;
}

Statement& Statement::bindNull(int index) {
    m_db.check(sqlite3_bind_null(m_stmt, index));
    return *this;
}

Statement& Statement::bindOptional(int index, const std::optional<std::string>& text) {
    return text ? bind(index, std::string_view(*text)) : bindNull(index);
}

bool Statement::step() {
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Resetting ends the failed execution, so the kept statement can be bound again. The
    // connection still holds the error's message for check.
    sqlite3_reset(m_stmt);
    m_db.check(rc);
    return false;
}

void Statement::run() {
    while (step()) {
    }
    reset();
}

void Statement::reset() { sqlite3_reset(m_stmt); }

std::string Statement::text(int column) const {
    const auto* bytes = sqlite3_column_text(m_stmt, column);
    // Asked after the text, since fetching it may convert the value and change its size.
    const int size = sqlite3_column_bytes(m_stmt, column);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(size))
                 : std::string();
}

std::optional<std::string> Statement::optionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

bool Statement::isNull(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

Transaction::Transaction(Database& db) : m_db(db) { m_db.exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
    // The result is ignored because a destructor must not throw, often running while another
    // exception unwinds.
    if (m_open) sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit() {
    m_db.exec("COMMIT");
    // Reached only when COMMIT succeeded; if it throws, the destructor still rolls back.
    m_open = false;
}

}  // namespace veldorik::sqlite
