#pragma once

#include <string>

namespace veldorik {

namespace sqlite {
class Database;
}

// The history's schema, one step a version, and the settings of every connection to it.

// Sets the connection's waits and safety as every use of the history wants them.
void applySettings(sqlite::Database& db);
// The schema version of the file (PRAGMA user_version); 0 for a file without one.
int userVersion(sqlite::Database& db);
// Brings the schema from version `from` to the current one, in the transaction of the caller.
void runSchemaSteps(sqlite::Database& db, int from);
// The same up to version `to` only (at most the current one): a file as an earlier version made it.
void runSchemaSteps(sqlite::Database& db, int from, int to);
// The version that first has the record of losses (the losses table); a file of the version
// before gets its losses from its checks when brought up to date.
int versionWithLosses();
// Brings the history at `path` (open as `db`) up to date in a transaction of its own. A file
// written by a newer program is refused, unchanged. Throws HistoryError or sqlite::Error.
void migrate(sqlite::Database& db, const std::string& path);

}  // namespace veldorik
