// The history's newest schema step over a history of the step before with a million checks: how
// long opening it takes (the migration) and how much larger the file is after it.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "history/HistoryMigration.h"
#include "history/HistoryStore.h"
#include "history/Sqlite.h"

namespace {

using namespace veldorik;

// A history of the schema before the newest, `checks` checks of as many pages, each with its
// two queries, written in one transaction.
void makeOldHistory(const std::string& path, long checks) {
    sqlite::Database db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    db.exec("PRAGMA application_id = " + std::to_string(HistoryStore::kApplicationId));
    db.exec("PRAGMA journal_mode = WAL");
    db.exec("BEGIN");
    runSchemaSteps(db, 0, HistoryStore::kSchemaVersion - 1);
    db.exec(
        "INSERT INTO runs (id, started_at, program, backend, exact, session) VALUES "
        "(1, '2026-12-01T09:00:00Z', 'veldorik-check', 'cloud', 1, 1)");
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
            std::to_string(checks) +
            ") INSERT INTO checks (run_id, checked_at, line, page, anchor, exact, address, "
            "page_state, page_verdict, link_state, link_verdict, error) SELECT 1, "
            "'2026-12-01T09:30:00Z', i, 'donor' || i || '.ru/articles/' || i, "
            "'купить слона недорого ' || i, 1, 'donor' || i || '.ru/articles/' || i, 1, "
            "'есть в индексе', 1, 'нет в индексе', '' FROM n");
    db.exec(
        "INSERT INTO queries (check_id, position, query, http_status, request_id) SELECT id, "
        "p.position, 'url:' || page, 200, '0123456789abcdef' || id FROM checks, (SELECT 0 AS "
        "position UNION ALL SELECT 1) p");
    db.exec("COMMIT");
    db.checkpoint();
}

}  // namespace

int main(int argc, char** argv) {
    const long checks = argc > 1 ? std::stol(argv[1]) : 1'000'000;
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("veldorik-bench-migration-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "history.sqlite3").string();
    makeOldHistory(path, checks);
    const auto before = std::filesystem::file_size(path);
    const auto start = std::chrono::steady_clock::now();
    { HistoryStore store(path); }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const auto after = std::filesystem::file_size(path);
    // Seconds, the size after over the size before, the checks.
    std::printf("%.3f %.4f %ld\n", seconds,
                static_cast<double>(after) / static_cast<double>(before), checks);
    std::filesystem::remove_all(dir);
    return 0;
}
