#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history/HistoryTypes.h"

namespace veldorik {

namespace sqlite {
class Database;
class Statement;
}  // namespace sqlite

// What a loss took, as bits of `Loss::kinds`: the page's index, the link's index, the link on the
// page.
enum LossKind : int { kPageIndexLost = 1, kLinkIndexLost = 2, kLiveLost = 4 };

// A loss's life: a check of a link (page, anchor, mode and acceptor) that lost what its previous
// check had (the same "lost" as VerdictChange's), until a later check of the link has it all
// again (back) or the user says it was dealt with; and on which channels it was told.
struct Loss {
    std::int64_t id = 0;
    std::string page, anchor;
    bool exact = true;
    std::string acceptor;
    std::string donor;  // as the lost check's table wrote it; empty for a list's line
    int kinds = 0;      // LossKind bits
    // The verdicts before the loss (the previous check's), and now: the link's latest check's
    // where it gave one of its kind, else those of the check that lost them.
    PreviousCheck before;
    std::string pageCell, linkCell, liveCell;
    std::int64_t lostCheck = 0;
    std::string lostAt;  // isoUtc
    std::optional<std::int64_t> backCheck;
    std::optional<std::string> backAt, dealtAt;
    std::string dealtNote;
};

// A check as the history has just kept it, for the loss record.
struct KeptCheck {
    std::int64_t id = 0;
    std::string_view page, anchor;
    bool exact = true;
    std::string_view acceptor;
    std::string_view pageCell, linkCell, liveCell;
    std::string_view checkedAt;  // isoUtc
};

// The losses table of a history (its schema is a step of HistoryMigration), on the history's own
// connection. Every method throws HistoryError, naming the history's path.
class LossRecord {
public:
    LossRecord(sqlite::Database& db, std::string path);
    ~LossRecord();
    LossRecord(const LossRecord&) = delete;
    LossRecord& operator=(const LossRecord&) = delete;

    // Takes a check just kept, in the caller's transaction, with its previous check: opens a
    // loss when it lost something and no loss of its link is open (one that is open takes
    // what more it lost), closes the open one when the check has back all that was lost. One
    // indexed look-up, none when the check neither lost nor has anything that could be back.
    void kept(const KeptCheck& check, const std::optional<PreviousCheck>& previous);

    // Losses not back and not dealt with, oldest first.
    std::vector<Loss> open();
    // Every loss of the link, newest first.
    std::vector<Loss> of(const std::string& page, const std::string& anchor, bool exact,
                         const std::string& acceptor = {});
    // Marks the losses `ids` dealt with at `when`, with `note` (may be empty).
    void markDealt(const std::vector<std::int64_t>& ids, const std::string& note,
                   std::chrono::system_clock::time_point when);
    // Losses not back and not dealt with that were never told on `channel`, oldest first.
    std::vector<Loss> untold(const std::string& channel);
    // Keeps that the losses `ids` were told on `channel` at `when`.
    void markTold(const std::vector<std::int64_t>& ids, const std::string& channel,
                  std::chrono::system_clock::time_point when);
    // The losses a check of the run `run` (a runs.id) found back, oldest first.
    std::vector<Loss> backIn(std::int64_t run);
    // The losses a check of the run `run` opened, oldest first.
    std::vector<Loss> lostIn(std::int64_t run);

private:
    std::vector<Loss> select(std::string_view where,
                             const std::function<void(sqlite::Statement&)>& bind);
    void openLoss(const KeptCheck& check, const PreviousCheck& previous, int kinds);

    sqlite::Database& m_db;
    std::string m_path;
    std::unique_ptr<sqlite::Statement> m_openStatement, m_insertStatement, m_widenStatement,
        m_backStatement;
};

// What a check lost against its previous one, as LossKind bits; 0 when nothing.
int lostKinds(const std::optional<PreviousCheck>& previous, std::string_view pageCell,
              std::string_view linkCell, std::string_view liveCell);

// Fills the losses table of a history that had none from the checks it already keeps, as if
// each had been kept with it: the losses of the past, back or still open. Runs in the caller's
// transaction.
void deriveLosses(sqlite::Database& db, const std::string& path);

}  // namespace veldorik
