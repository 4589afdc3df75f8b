#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veldorik {

namespace sqlite {
class Database;
}

// The portfolio of tracked links as the monitor shows it: one row per page, anchor, mode and
// acceptor with its latest check (the history's `tracked` table, kept on every write), found,
// filtered, sorted and counted by SQLite, read in blocks so that a million links cost no more
// than the rows on screen.

// What the latest check of a link says, as one word: its verdicts all fine, one of them a loss
// (not in the index, not on the page), or a check that failed.
enum class LinkKind { Fine = 0, Lost = 1, Failing = 2 };

// The monitor's columns, in the order the window shows them.
// Price, placement, warranty and exchange are the table's terms of the link, as its latest
// check kept them (empty when the table had none).
enum class LinkColumn {
    Donor,
    Acceptor,
    Anchor,
    Page,
    Link,
    Live,
    Since,
    Checked,
    Price,
    Placed,
    Warranty,
    Exchange,
    Note
};
inline constexpr std::size_t kLinkColumns = 13;

struct TrackedLink {
    std::int64_t id = 0;
    std::string page, anchor;
    bool exact = true;
    std::string acceptor, donor;  // the donor as the table wrote it; empty for a list's line
    std::int64_t lastCheck = 0;
    std::string checkedAt, since;  // isoUtc
    std::array<std::string, 3> verdicts;  // "Страница в Яше", "Ссылка в Яше", "На странице"
    LinkKind kind = LinkKind::Fine;
    bool archived = false;
    // The open loss of the link (lost and not back), when the history keeps losses.
    std::optional<std::int64_t> loss;
    std::optional<std::string> lostAt, dealtAt;
    std::string dealtNote;
    // The table's terms of the link at its latest check: the placement date and the warranty's
    // end (ISO dates), the price's amount and currency, the exchange; empty when not known.
    std::string placed, warrantyUntil, price, currency, exchange;
    // The donor as shown: as the table wrote it, else the page asked.
    const std::string& shownDonor() const { return donor.empty() ? page : donor; }
};

// Which links a quick filter keeps.
enum class QuickFilter {
    All,
    OpenLosses,  // lost and not dealt with
    Lost,        // every link whose latest check is a loss
    Failing,     // errors and walls
    Stale,       // not checked for `staleDays` days
    Archived,    // the links the user archived (the others hide them)
    Warranty,    // under warranty on `now`'s day
};

struct LinkFilter {
    std::array<std::string, kLinkColumns> text;  // a part of each column's text; empty: any
    QuickFilter quick = QuickFilter::All;
    int staleDays = 30;
    std::string now;       // isoUtc, for Stale; empty: the present
    std::optional<std::string> acceptor;  // this acceptor only (empty: a list's lines); none: all
    // The order: by the column `sort` when `sorted`, else as the links were first tracked.
    bool sorted = false;
    LinkColumn sort = LinkColumn::Donor;
    bool descending = false;
};

struct AcceptorCounts {
    std::string acceptor;
    std::size_t fine = 0, lost = 0, failing = 0;
};

// One check of a link, for its timeline.
struct LinkCheck {
    std::int64_t id = 0;
    std::string checkedAt;
    std::array<std::string, 3> verdicts;
    std::string error;
    LinkKind kind = LinkKind::Fine;
};

// An acceptor's links on one day: how many were checked, how many of them lost.
struct AcceptorDay {
    std::string day;  // "2027-01-03", UTC
    std::size_t counted = 0, lost = 0;
};

class TrackedLinks {
public:
    // Opens the history at `path` (of the current schema: HistoryStore brings an older one up to
    // date); `readOnly` for a reader that never writes. Throws HistoryError.
    TrackedLinks(const std::string& path, bool readOnly);
    ~TrackedLinks();
    TrackedLinks(const TrackedLinks&) = delete;
    TrackedLinks& operator=(const TrackedLinks&) = delete;

    // The links not archived.
    std::size_t total();
    std::size_t count(const LinkFilter& filter);
    // The links `filter` keeps, in its order, from `offset`, at most `limit` of them.
    std::vector<TrackedLink> rows(const LinkFilter& filter, std::size_t offset,
                                  std::size_t limit);
    std::optional<TrackedLink> link(std::int64_t id);
    // Every acceptor of links not archived with its counts, by name.
    std::vector<AcceptorCounts> acceptors();
    // The checks of the link `id`, oldest first.
    std::vector<LinkCheck> checksOf(std::int64_t id);
    std::vector<AcceptorDay> acceptorDays(const std::string& acceptor);
    // The page kept as evidence of the loss `loss` (losses.id): the first the live check kept
    // of the link from the check that lost it until it came back; empty when none was kept (or
    // the history is of a program that kept none).
    std::string lossEvidence(std::int64_t loss);
    // Archives (no longer tracked, hidden but for the Archived filter) or brings back.
    void setArchived(const std::vector<std::int64_t>& ids, bool archived);
    // Whether the history keeps the record of losses (a file of an older program may not).
    bool keepsLosses() const { return m_losses; }

private:
    std::string m_path;
    std::unique_ptr<sqlite::Database> m_db;
    bool m_losses = false;
};

}  // namespace veldorik
