// The files a check left beside it (the table check_files): the page of a lost link as fetched,
// kept as evidence, and whatever kinds join it later.
#include "history/HistoryFile.h"
#include "history/HistoryStore.h"
#include "history/Sqlite.h"

namespace veldorik {

void HistoryStore::keepFile(std::int64_t check, std::string_view kind, const std::string& path) {
    try {
        m_db->prepare(
                "INSERT OR IGNORE INTO check_files (check_id, kind, path) VALUES (?1, ?2, ?3)")
            .bind(1, check)
            .bind(2, kind)
            .bind(3, path)
            .run();
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
}

std::vector<std::string> HistoryStore::filesOf(std::int64_t check, std::string_view kind) {
    try {
        sqlite::Statement s = m_db->prepare(
            "SELECT path FROM check_files WHERE check_id = ?1 AND kind = ?2 ORDER BY path");
        s.bind(1, check).bind(2, kind);
        std::vector<std::string> paths;
        while (s.step()) paths.push_back(s.text(0));
        return paths;
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
}

}  // namespace veldorik
