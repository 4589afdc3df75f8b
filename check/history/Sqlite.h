#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace veldorik::sqlite {

// A failure of SQLite, with its own words ("database is locked", "disk I/O error").
class Error : public std::runtime_error {
public:
    Error(int code, const std::string& what) : std::runtime_error(what), m_code(code) {}
    int code() const { return m_code; }

private:
    int m_code;
};

class Statement;

// One connection to a database file, closed with the object. Statements take their values only
// through bound parameters.
class Database {
public:
    // Opens `path` with the SQLITE_OPEN_* `flags` through the VFS named `vfs` (the default one
    // when empty); throws Error.
    Database(const std::string& path, int flags, const std::string& vfs = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Runs SQL that takes no values (schema, pragmas, transactions).
    void exec(std::string_view sql);
    Statement prepare(std::string_view sql);
    std::int64_t lastInsertId() const;
    sqlite3* handle() const { return m_db; }
    // Throws Error for `code` when it is not a success, with the connection's message.
    void check(int code) const;
    // Copies every frame of the write-ahead log into the database file, syncs it and empties
    // the log; throws Error when it cannot (a full disk, a reader in the way).
    void checkpoint();

private:
    sqlite3* m_db = nullptr;
};

// A prepared statement, finalized with the object.
class Statement {
public:
    Statement(const Database& db, std::string_view sql);
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&&) = delete;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // Parameters counted from 1, as SQLite counts them. Texts are copied.
    Statement& bind(int index, std::string_view text);
    Statement& bind(int index, std::int64_t value);
    Statement& bindNull(int index);
    Statement& bindOptional(int index, const std::optional<std::string>& text);
    // The next result row: true while there is one, false once the statement is done.
    bool step();
    // Runs a statement that returns no rows, and makes it ready to be bound and run again.
    void run();
    // Makes the statement ready to run again; bound values stay until bound anew.
    void reset();

    // Columns of the current row, counted from 0.
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    std::int64_t integer(int column) const;
    bool isNull(int column) const;

private:
    const Database& m_db;
    sqlite3_stmt* m_stmt = nullptr;
};

// A write transaction that takes the write lock at once (BEGIN IMMEDIATE), so that two writers
// wait for each other at the start instead of failing half way; rolled back unless committed.
class Transaction {
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& m_db;
    bool m_open = true;
};

}  // namespace veldorik::sqlite
