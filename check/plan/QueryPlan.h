#pragma once

#include <cstddef>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "plan/DigestTable.h"
#include "search/RowResult.h"
#include "search/SearchBackend.h"

namespace veldorik {

// Which checks of a run are switched on, and whether its back end pays for every query.
struct PlanOptions {
    bool pageCheck = true;
    bool linkCheck = true;
    bool paid = false;  // SearchBackend::paysPerQuery
};

// A verdict (or a row failure) known without a query of the check and row it is for.
struct KnownVerdict {
    CheckResult::State state = CheckResult::State::Verdict;  // Verdict or RowFailure
    std::string text;                                        // the verdict, or the failure's reason
    VerdictSource source;
    // The time of Yandex's copy of the page that an answer of another line gave; none when no
    // answer about the page dated it.
    std::optional<std::time_t> copyDate;
};

// What a row's check needs next: a query to the search service, or nothing because its verdict
// is known already; or, with queries in flight, to wait for another row's answer about its page.
struct PlanStep {
    CheckKind check = CheckKind::Page;
    std::optional<KnownVerdict> known;  // none: send the check's query
    bool wait = false;  // another row has a query about this page in flight: ask again after it
};

// The queries a run sent, and those that asking every check of every row would have sent.
struct QueryCounts {
    std::size_t sent = 0;  // queries that went out (their retries not counted again)
    std::size_t askingEverything = 0;
};

// The order and the number of a run's queries. A back end that pays for nothing is asked every
// check of every row, the page's first. One that pays per query is asked only what gives a
// verdict that is not known otherwise, and every row gets the verdicts of asking everything:
// - the link query goes first: one that returns the page proves the page is in the index, and
//   its page query is not sent; when it finds nothing, the page query decides;
// - a page found in or out of the index is not asked again in the run; a page out of the index
//   has no indexed copy to hold an anchor, so its link is not asked at all;
// - the same page and anchor are asked once in a run (the mode, quoted or not, is the run's).
// - with queries in flight, a row whose page has a query of another row in flight waits for
//   its answer instead of asking again.
// It remembers each page and each page-and-anchor it learned about, for the whole run, as its
// digest and what came of it (DigestTable: kBytesPerPage a page, kBytesPerPair a page and
// anchor, the texts of the verdicts and failures kept once each). Rows may be under way
// together; the caller keeps one thread in the plan at a time.
class QueryPlan {
public:
    // One row under way.
    struct Row {
        std::size_t line = 0;
        std::string page, anchor;
        bool wantPage = false, wantLink = false;  // its checks that have something to ask
        bool pageDone = false, linkDone = false;  // handed out: known, or asked
        std::optional<CheckKind> asking;          // the query whose answer is awaited
        bool holdsPage = false;                   // the page's verdict is this row's to find
    };

    // What the plan keeps of each page and of each page and anchor it learned about.
    static constexpr std::size_t kBytesPerPage = DigestTable::kEntryBytes;
    static constexpr std::size_t kBytesPerPair = DigestTable::kEntryBytes;

    explicit QueryPlan(PlanOptions options) : m_options(options) {}

    // Begins the row of list line `line` (counted from 1); the page is not empty.
    Row beginRow(std::size_t line, const std::string& page, const std::string& anchor);
    // The row's next step; none when every check it asks for has its verdict.
    std::optional<PlanStep> next(Row& row);
    // What came of the query of the row's last step that had no known verdict.
    void answered(Row& row, const SearchOutcome& outcome);
    // The row is over (finished or not): another row may find out about its page.
    void endRow(Row& row);

    const QueryCounts& counts() const { return m_counts; }

private:
    // What a query found out, as the run remembers it.
    struct Known {
        CheckResult::State state = CheckResult::State::Verdict;
        const std::string* text = nullptr;  // one of m_texts
        CheckKind check = CheckKind::Page;  // which query decided it
        std::size_t line = 0;               // the line that query was sent for
    };

    std::optional<Known> knownPage(const Row& row) const;
    std::optional<Known> knownLink(const Row& row) const;
    std::optional<Known> unpack(const std::optional<DigestValue>& value) const;
    void remember(const Digest& digest, CheckResult::State state, const std::string& text,
                  CheckKind check, std::size_t line);
    KnownVerdict knownFor(const Row& row, const Known& known, CheckKind from) const;
    PlanStep ask(Row& row, CheckKind check);
    void releasePage(Row& row);

    PlanOptions m_options;
    QueryCounts m_counts;
    DigestTable m_known;  // the pages by pageDigest and the pairs by pairDigest
    // The pages by pageDigest whose copy an answer dated, the copy's time (seconds since the
    // epoch, UTC) as the value's `line`.
    DigestTable m_copies;
    // The texts of the verdicts and failures remembered, each once, and their places there.
    std::deque<std::string> m_texts;
    std::unordered_map<std::string, std::uint16_t> m_textIds;
    std::unordered_set<std::string> m_pagesInFlight;  // being found out by a row under way
};

// The most queries a run over a list may send, for telling what it may cost before it begins:
// every different query once when the back end pays per query (what QueryPlan can do without
// at most), every check of every row otherwise. Retries are not counted.
class QueryBound {
public:
    explicit QueryBound(PlanOptions options) : m_options(options) {}
    // A row of the list: its page address (empty: nothing to ask) and anchor.
    void addRow(const std::string& page, const std::string& anchor);
    std::size_t most() const { return m_most; }

private:
    PlanOptions m_options;
    DigestTable m_seen;  // the pages' and the pairs' digests
    std::size_t m_most = 0;
};

}  // namespace veldorik
