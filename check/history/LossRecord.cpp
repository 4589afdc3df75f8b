/*
 * Follows each link's losses through the checks of a history. A kept check is compared with its
 * previous one by lostKinds; kept() then looks up the link's open loss and opens, widens or closes
 * it, so a link has at most one open loss at a time. The lists all go through select(), which
 * joins a loss to the check that lost it and to the link's latest check. deriveLosses feeds old
 * checks through the same kept(), so it has to hand them over in time order, each with the
 * previous check it would have had.
 */
#include "history/LossRecord.h"

#include <map>
#include <tuple>

#include "base/ListLine.h"
#include "history/HistoryFile.h"
#include "history/Sqlite.h"
#include "history/VerdictChange.h"
#include "live/LiveVerdict.h"
#include "search/Verdicts.h"

namespace veldorik {
namespace {

// Whether a check's cell of `kind` has what a loss of that kind took.
bool hasAgain(int kind, std::string_view cell) {
    // `kind` has to be a single bit: a live cell is judged by linkOnPage(), either index cell by
    // being exactly the "in index" text.
    return kind == kLiveLost ? linkOnPage(cell) : cell == statusInIndex();
}

// Whether a check's cells have back every thing of `kinds`.
bool allBack(int kinds, const KeptCheck& check) {
    // Only the cells whose bit is set count: with kinds 5 (page index 1, live link 4) the page and
    // live cells must both be good, and the link's index is not looked at.
    const std::pair<int, std::string_view> cells[] = {{kPageIndexLost, check.pageCell},
                                                      {kLinkIndexLost, check.linkCell},
                                                      {kLiveLost, check.liveCell}};
    for (const auto& [kind, cell] : cells)
        if ((kinds & kind) != 0 && !hasAgain(kind, cell)) return false;
    // Without this, kinds of 0 would pass as all back, since no cell was tested.
    return kinds != 0;
}

// Whether anything a loss could have taken is there in the check.
bool anythingThere(const KeptCheck& check) {
    return hasAgain(kPageIndexLost, check.pageCell) || hasAgain(kLinkIndexLost, check.linkCell) ||
           hasAgain(kLiveLost, check.liveCell);
}

// The columns select() reads, in its order.
// The loss, the check that lost it (c) and the link's latest check (n).
constexpr std::string_view kLossColumns =
    "SELECT l.id, l.page, l.anchor, l.exact, l.acceptor, c.donor, l.kinds, l.was_at, "
    "l.was_page, l.was_link, l.was_live, c.page_verdict, c.link_verdict, c.live_verdict, "
    "l.lost_check, l.lost_at, l.back_check, l.back_at, l.dealt_at, l.dealt_note, "
    "n.page_verdict, n.link_verdict, n.live_verdict "
    "FROM losses l JOIN checks c ON c.id = l.lost_check "
    "LEFT JOIN checks n ON n.id = (SELECT m.id FROM checks m WHERE m.page = l.page "
    "AND m.anchor = l.anchor AND m.exact = l.exact AND m.acceptor = l.acceptor "
    "ORDER BY m.checked_at DESC, m.id DESC LIMIT 1) ";

// A cell of the latest check where it is a verdict of its kind, else the lost check's.
std::string nowCell(const sqlite::Statement& s, int latest, int lost, VerdictKind kind) {
    // A latest check that failed or was not asked for this kind has no verdict in its cell, and
    // must not hide what the lost check said.
    if (!s.isNull(latest) && isVerdictOf(kind, s.text(latest))) return s.text(latest);
    return s.text(lost);
}

Loss lossAt(const sqlite::Statement& s) {
    Loss loss;
    loss.id = s.integer(0);
    loss.page = s.text(1);
    loss.anchor = s.text(2);
    loss.exact = s.integer(3) != 0;
    loss.acceptor = s.text(4);
    loss.donor = s.text(5);
    loss.kinds = static_cast<int>(s.integer(6));
    loss.before = {s.text(7), s.optionalText(8), s.optionalText(9), s.optionalText(10)};
    // Each pair is the same verdict column taken from n and from c; the numbers follow
    // kLossColumns and move with it.
    loss.pageCell = nowCell(s, 20, 11, VerdictKind::Index);
    loss.linkCell = nowCell(s, 21, 12, VerdictKind::Index);
    loss.liveCell = nowCell(s, 22, 13, VerdictKind::Live);
    loss.lostCheck = s.integer(14);
    loss.lostAt = s.text(15);
    if (!s.isNull(16)) loss.backCheck = s.integer(16);
    loss.backAt = s.optionalText(17);
    loss.dealtAt = s.optionalText(18);
    loss.dealtNote = s.text(19);
    return loss;
}

}  // namespace

int lostKinds(const std::optional<PreviousCheck>& previous, std::string_view pageCell,
              std::string_view linkCell, std::string_view liveCell) {
    // A first check has nothing to lose. kept() relies on this: kinds other than 0 mean that
    // `previous` is set.
    if (!previous) return 0;
    int kinds = 0;
    // The kinds add up: a page gone from the index whose link also left the live page gives 1 | 4
    // = 5.
    if (verdictChange(VerdictKind::Index, previous->pageVerdict, pageCell) == Change::Lost)
        kinds |= kPageIndexLost;
    if (verdictChange(VerdictKind::Index, previous->linkVerdict, linkCell) == Change::Lost)
        kinds |= kLinkIndexLost;
    if (verdictChange(VerdictKind::Live, previous->liveVerdict, liveCell) == Change::Lost)
        kinds |= kLiveLost;
    return kinds;
}

// The connection is held by reference and has to outlive the record, whose prepared statements
// belong to it.
LossRecord::LossRecord(sqlite::Database& db, std::string path)
    : m_db(db), m_path(std::move(path)) {}

// Defined here because the header only declares sqlite::Statement, and destroying the unique_ptrs
// needs the whole type.
LossRecord::~LossRecord() = default;

namespace {

sqlite::Statement& prepared(sqlite::Database& db, std::unique_ptr<sqlite::Statement>& slot,
                            std::string_view sql) {
    // `sql` is read only while the slot is empty, so a slot must be used with one text only.
    if (!slot) slot = std::make_unique<sqlite::Statement>(db, sql);
    // SQLite refuses new values on a statement that is still partway through its rows, so it is
    // reset before it is handed out.
    slot->reset();
    return *slot;
}

}  // namespace

void LossRecord::kept(const KeptCheck& check, const std::optional<PreviousCheck>& previous) {
    const int kinds = lostKinds(previous, check.pageCell, check.linkCell, check.liveCell);
    // Such a check can neither open, widen nor close a loss, so the look-up is spared.
    if (kinds == 0 && !anythingThere(check)) return;
    // Open means not back, whether or not it was dealt with, so a loss the user has dealt with can
    // still be marked back.
    sqlite::Statement& open =
        prepared(m_db, m_openStatement,
                 "SELECT id, kinds FROM losses WHERE page = ?1 AND anchor = ?2 AND exact = ?3 "
                 "AND acceptor = ?4 AND back_at IS NULL");
    open.bind(1, check.page)
        .bind(2, check.anchor)
        .bind(3, std::int64_t{check.exact})
        .bind(4, check.acceptor);
    if (!open.step()) {
        if (kinds != 0) openLoss(check, *previous, kinds);
        return;
    }
    // Both values are read before the reset, which takes the row away and ends the read of
    // `losses` ahead of the update.
    const std::int64_t id = open.integer(0);
    const int openKinds = static_cast<int>(open.integer(1));
    open.reset();
    // Writes only when a new bit appears: an open 1 with a new 4 becomes 5, an open 5 with a new 1
    // stays as it is. The lost check and the verdicts before it remain those of the first loss.
    if (kinds != 0 && (openKinds | kinds) != openKinds) {
        prepared(m_db, m_widenStatement, "UPDATE losses SET kinds = kinds | ?2 WHERE id = ?1")
            .bind(1, id)
            .bind(2, std::int64_t{kinds})
            .run();
    } else if (kinds == 0 && allBack(openKinds, check)) {
        // Reached only when one check has everything back. If the page returns while the link is
        // still missing, the loss stays open with its kinds unchanged, and a later check must show
        // both.
        prepared(m_db, m_backStatement,
                 "UPDATE losses SET back_check = ?2, back_at = ?3 WHERE id = ?1")
            .bind(1, id)
            .bind(2, check.id)
            .bind(3, check.checkedAt)
            .run();
    }
}

void LossRecord::openLoss(const KeptCheck& check, const PreviousCheck& previous, int kinds) {
    // The previous verdicts are copied into the loss, so reading it needs no search for that
    // check; one that gave no verdict is kept as NULL.
    prepared(m_db, m_insertStatement,
             "INSERT INTO losses (page, anchor, exact, acceptor, lost_check, lost_at, kinds, "
             "was_at, was_page, was_link, was_live) "
             "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)")
        .bind(1, check.page)
        .bind(2, check.anchor)
        .bind(3, std::int64_t{check.exact})
        .bind(4, check.acceptor)
        .bind(5, check.id)
        .bind(6, check.checkedAt)
        .bind(7, std::int64_t{kinds})
        .bind(8, previous.checkedAt)
        .bindOptional(9, previous.pageVerdict)
        .bindOptional(10, previous.linkVerdict)
        .bindOptional(11, previous.liveVerdict)
        .run();
}

std::vector<Loss> LossRecord::select(std::string_view where,
                                     const std::function<void(sqlite::Statement&)>& bind) {
    std::vector<Loss> found;
    try {
        // `where` is joined to the SQL as it stands and may begin with a further JOIN, using the
        // aliases l, c and n; values go in through `bind`, inside the try so that its errors
        // become HistoryError too.
        sqlite::Statement s = m_db.prepare(std::string(kLossColumns) + std::string(where));
        bind(s);
        while (s.step()) found.push_back(lossAt(s));
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
    return found;
}

std::vector<Loss> LossRecord::open() {
    return select("WHERE l.back_at IS NULL AND l.dealt_at IS NULL ORDER BY l.lost_at, l.id",
                  [](sqlite::Statement&) {});
}

std::vector<Loss> LossRecord::of(const std::string& page, const std::string& anchor, bool exact,
                                 const std::string& acceptor) {
    return select(
        "WHERE l.page = ?1 AND l.anchor = ?2 AND l.exact = ?3 AND l.acceptor = ?4 "
        "ORDER BY l.lost_at DESC, l.id DESC",
        [&](sqlite::Statement& s) {
            // Kept under the list rule, as the checks are (HistoryStore::keep).
            s.bind(1, listLine(page))
                .bind(2, listLine(anchor))
                .bind(3, std::int64_t{exact})
                .bind(4, listLine(acceptor));
        });
}

std::vector<Loss> LossRecord::untold(const std::string& channel) {
    // Told is kept per channel: a loss told on one is still listed for another.
    return select(
        "WHERE l.back_at IS NULL AND l.dealt_at IS NULL AND NOT EXISTS (SELECT 1 FROM "
        "loss_told t WHERE t.loss = l.id AND t.channel = ?1) ORDER BY l.lost_at, l.id",
        [&](sqlite::Statement& s) { s.bind(1, channel); });
}

std::vector<Loss> LossRecord::backIn(std::int64_t run) {
    // The inner join leaves out losses that are not back, as their back_check is NULL.
    return select(
        "JOIN checks b ON b.id = l.back_check WHERE b.run_id = ?1 ORDER BY l.lost_at, l.id",
        [&](sqlite::Statement& s) { s.bind(1, run); });
}

std::vector<Loss> LossRecord::lostIn(std::int64_t run) {
    // Goes by the check that opened the loss; a run that only widened an open one is not listed
    // with it.
    return select("WHERE c.run_id = ?1 ORDER BY l.lost_at, l.id",
                  [&](sqlite::Statement& s) { s.bind(1, run); });
}

void LossRecord::markDealt(const std::vector<std::int64_t>& ids, const std::string& note,
                           std::chrono::system_clock::time_point when) {
    try {
        // One transaction for the whole list, committed after the last id.
        sqlite::Transaction transaction(m_db);
        sqlite::Statement s =
            m_db.prepare("UPDATE losses SET dealt_at = ?2, dealt_note = ?3 WHERE id = ?1");
        for (const std::int64_t id : ids) s.bind(1, id).bind(2, isoUtc(when)).bind(3, note).run();
        transaction.commit();
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
}

void LossRecord::markTold(const std::vector<std::int64_t>& ids, const std::string& channel,
                          std::chrono::system_clock::time_point when) {
    try {
        sqlite::Transaction transaction(m_db);
        // OR REPLACE lets a repeated telling take the place of a row with the same key instead of
        // failing.
        sqlite::Statement s = m_db.prepare(
            "INSERT OR REPLACE INTO loss_told (loss, channel, told_at) VALUES (?1, ?2, ?3)");
        for (const std::int64_t id : ids)
            s.bind(1, id).bind(2, channel).bind(3, isoUtc(when)).run();
        transaction.commit();
    } catch (const sqlite::Error& e) {
        throw historyFailed(m_path, e.what());
    }
}

void deriveLosses(sqlite::Database& db, const std::string& path) {
    LossRecord record(db, path);
    // Every check in the order keep() saw them, link by link; a check's previous one is the
    // latest earlier check with a verdict from another session, as HistoryStore::previousOf
    // finds it: of the two latest sessions that gave verdicts, the one that is not its own.
    sqlite::Statement s = db.prepare(
        "SELECT c.id, c.page, c.anchor, c.exact, c.acceptor, c.checked_at, r.session, "
        "c.page_state, c.page_verdict, c.link_state, c.link_verdict, c.live_state, "
        "c.live_verdict FROM checks c JOIN runs r ON r.id = c.run_id "
        "ORDER BY c.page, c.anchor, c.exact, c.acceptor, c.checked_at, c.id");
    using Key = std::tuple<std::string, std::string, std::int64_t, std::string>;
    // The link whose checks are being read. The ORDER BY keeps a link's checks together, so a
    // changed key means the one before is finished.
    std::optional<Key> link;
    struct Seen {
        std::int64_t session = 0;
        PreviousCheck check;
    };
    // The last check with a verdict, and the last one from a session other than that one's. With
    // sessions 1, 2, 2 the third check finds `latest` in its own session and is compared with
    // `before`, from session 1.
    std::optional<Seen> latest, before;
    // `column` is a state, with its verdict in the next column; the text counts only when the
    // state is 1.
    const auto verdict = [&](int column) {
        return s.integer(column) == 1 ? std::optional(s.text(column + 1)) : std::nullopt;
    };
    while (s.step()) {
        Key key{s.text(1), s.text(2), s.integer(3), s.text(4)};
        if (key != link) {
            link = key;
            latest.reset();
            before.reset();
        }
        const std::int64_t session = s.integer(6);
        // A reference into `latest` or `before`, so both stay untouched until kept() has returned.
        const std::optional<Seen>& previous =
            latest && latest->session != session ? latest : before;
        const std::string at = s.text(5), pageCell = s.text(8), linkCell = s.text(10),
                          liveCell = s.text(12);
        // The check is passed as views of `key` and the local strings, which is why `key` was
        // copied into `link` and not moved.
        record.kept({s.integer(0), std::get<0>(key), std::get<1>(key), std::get<2>(key) != 0,
                     std::get<3>(key), pageCell, linkCell, liveCell, at},
                    previous ? std::optional(previous->check) : std::nullopt);
        Seen now{session, {at, verdict(7), verdict(9), verdict(11)}};
        // A check without any verdict is never a later one's previous, so it must not push out
        // `latest`.
        if (!now.check.pageVerdict && !now.check.linkVerdict && !now.check.liveVerdict) continue;
        // Within one session only `latest` moves on; `before` changes when the session does, and
        // has to take the old value before it is overwritten.
        if (latest && latest->session != session) before = latest;
        latest = std::move(now);
    }
}

}  // namespace veldorik
