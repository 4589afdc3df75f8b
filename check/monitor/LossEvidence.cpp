// The evidence of a loss: the page the live check kept when it found the link lost.
#include "history/HistoryFile.h"
#include "history/Sqlite.h"
#include "monitor/TrackedLinks.h"

namespace veldorik {

std::string TrackedLinks::lossEvidence(std::int64_t loss) {
    try {
        if (!m_db->prepare("SELECT 1 FROM sqlite_master WHERE name = 'check_files'").step())
            return {};
        sqlite::Statement s = m_db->prepare(
            "SELECT f.path FROM losses l JOIN checks c ON c.page = l.page AND c.anchor = l.anchor "
            "AND c.exact = l.exact AND c.acceptor = l.acceptor AND c.id >= l.lost_check AND "
            "(l.back_check IS NULL OR c.id < l.back_check) "
            "JOIN check_files f ON f.check_id = c.id AND f.kind = 'evidence' "
            "WHERE l.id = ?1 ORDER BY c.id, f.path LIMIT 1");
        s.bind(1, loss);
        return s.step() ? s.text(0) : std::string();
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
}

}  // namespace veldorik
