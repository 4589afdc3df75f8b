/*
 * Fetches a row's page for the live check, keeps the report in the row, and turns that report into
 * a failure count.
 */
#include <utility>

#include "live/LiveCheck.h"
#include "run/RowAsking.h"
#include "search/Verdicts.h"

namespace veldorik::runparts {

// False only when the check was stopped, and r.live is then left as it was.
bool checkLive(const RunSeams& s, const RunOptions& options, RowResult& r,
               std::size_t& withoutTarget) {
    if (!s.live || r.page.empty()) return true;
    const std::string acceptor = r.link ? r.link->acceptor : std::string();
    if (!s.live->hasTarget(acceptor)) {
        r.live.emplace();
        r.live->verdict = statusNotChecked();
        ++withoutTarget;
        return true;
    }
    // The link's own donor address goes before the listed page, which serves when the donor is
    // empty.
    const std::string& page = r.link && !r.link->donor.empty() ? r.link->donor : r.page;
    LiveOutcome live = s.live->check(page, r.anchor, options.quoted, acceptor);
    if (live.stopped) return false;
    r.live = std::move(live.report);
    return true;
}

// A row without a live report counts as 0, like one that did not fail.
std::size_t liveFailed(const RowResult& r) { return r.live && r.live->failed() ? 1 : 0; }

}  // namespace veldorik::runparts
