/*
 * Carries a row from its waiting cells to its hand-over. At the end the page is fetched for the
 * live check, the row is settled, a live failure is counted and the grid receives the row, in that
 * order. A fetch cut short by a stop leaves the row unsettled and uncounted.
 */
#include <ctime>
#include <utility>

#include "live/LiveCheck.h"
#include "run/RowAsking.h"
#include "run/RowLoop.h"
#include "search/RowTerms.h"
#include "search/Verdicts.h"

namespace veldorik::runparts {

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
    const std::string& page = r.link && !r.link->donor.empty() ? r.link->donor : r.page;
    LiveOutcome live = s.live->check(page, r.anchor, options.quoted, acceptor);
    // Tested before anything is kept, so a stopped fetch leaves r.live as it was.
    if (live.stopped) return false;
    s.live->keepScreenshot(live.report, r.line);
    r.live = std::move(live.report);
    return true;
}

std::size_t liveFailed(const RowResult& r) { return r.live && r.live->failed() ? 1 : 0; }

void RowHandOver::awaiting(const RowResult& r) {
    m_s.grid.setCell(0, r.row, r.page);
    if (m_options.pageCheck) m_s.grid.setCell(1, r.row, statusAwaiting());
    if (m_options.linkCheck && !r.anchor.empty()) m_s.grid.setCell(2, r.row, statusAwaiting());
}

void RowHandOver::cells(const RowResult& r, const std::array<bool, 3>& written) {
    m_s.progress.setPosition(r.row - 1);
    for (int column = 0; column < 3; ++column)
        if (written[static_cast<std::size_t>(column)])
            m_s.grid.setCell(column, r.row, r.cells[static_cast<std::size_t>(column)]);
}

bool RowHandOver::finish(RowResult& r) {
    if (!checkLive(m_s, m_options, r, m_outcome.liveWithoutTarget)) return false;
    // Kept to compare with the cell after settleRow: the grid is written again only when the text
    // has changed.
    const std::string linkCell = r.cells[2];
    settleRow(r, std::time(nullptr));
    if (r.cells[2] != linkCell) m_s.grid.setCell(2, r.row, r.cells[2]);
    if (liveFailed(r)) {
        // Without a mutex the lock stays empty and guards nothing. With one, it covers just the
        // increment and is released before rowDone, so the grid is not called under it.
        std::unique_lock<std::mutex> lock;
        if (m_counted) lock = std::unique_lock(*m_counted);
        ++m_outcome.rowFailures;
    }
    m_s.grid.rowDone(r);
    ++m_outcome.rowsDone;
    return true;
}

void RowHandOver::blame(const RowResult& r) {
    m_outcome.line = r.line;
    m_outcome.page = r.page;
}

}  // namespace veldorik::runparts
