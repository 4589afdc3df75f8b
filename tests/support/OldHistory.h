// History files as earlier versions wrote them, and the schema version a file holds.
#pragma once

#include <cstdint>
#include <string>

#include "history/HistoryMigration.h"
#include "history/HistoryStore.h"
#include "history/Sqlite.h"

namespace veldorik::test {

// A history file as an earlier version wrote it: our application id, WAL, and `sql` (its
// schema, user_version and rows).
inline void writeOldHistory(const std::string& path, const std::string& sql) {
    sqlite::Database db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.exec("PRAGMA application_id = " + std::to_string(HistoryStore::kApplicationId));
    db.exec("PRAGMA journal_mode = WAL");
    db.exec(sql);
}

// A history file of the schema `version`, made by that version's own steps, holding `rows`.
inline void writeSchemaOf(const std::string& path, int version, const std::string& rows) {
    sqlite::Database db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.exec("PRAGMA application_id = " + std::to_string(HistoryStore::kApplicationId));
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("BEGIN");
    runSchemaSteps(db, 0, version);
    db.exec(rows);
    db.exec("COMMIT");
}

inline std::int64_t schemaVersion(const std::string& path) {
    sqlite::Database db(path, SQLITE_OPEN_READONLY);
    sqlite::Statement version = db.prepare("PRAGMA user_version");
    return version.step() ? version.integer(0) : -1;
}

}  // namespace veldorik::test
