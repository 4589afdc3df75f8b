#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Message.h"
#include "search/LinkTerms.h"

namespace veldorik {

class StopFlag;

// The two checks of a row: is the page in the index, and does its indexed copy hold the anchor.
enum class CheckKind { Page, Link };

// A check's name where files and scripts read it: "page" or "link".
constexpr std::string_view checkName(CheckKind check) {
    return check == CheckKind::Link ? "link" : "page";
}

// What was sent for one check and what came of it, for reports that want more than the verdict.
struct QueryRecord {
    std::string query;    // the query text (API) or the request URL (html), UTF-8
    long httpStatus = 0;  // of the last try; 0 when no answer came
    std::int64_t milliseconds = 0;  // from the first try to the decision, waits included
    int tries = 0;
    std::string reqid;                  // the service's request id (API back ends)
    std::optional<std::int64_t> found;  // the service's estimate of documents found (API)
    std::string requestId;  // the x-request-id header of the service's answer (API back ends)
    CheckKind check = CheckKind::Page;  // the check it was sent for
    // Yandex's copy of the row's page as the answer's documents that are the page dated it.
    CopyDates copy{};
};

// The outcome of one check: a verdict for the cell, a failure of this row only (the run goes
// on), or a failure that ends the run.
struct SearchOutcome {
    enum class Kind { Verdict, RowFailure, RunFailure };
    Kind kind = Kind::Verdict;
    // The verdict or the row failure's reason.
    std::string text;
    Message failure;  // RunFailure: what to tell the user
    QueryRecord record;

    static SearchOutcome verdict(std::string text) { return make(Kind::Verdict, std::move(text)); }
    static SearchOutcome rowFailure(std::string text) {
        return make(Kind::RowFailure, std::move(text));
    }
    static SearchOutcome runFailure(Message failure) {
        SearchOutcome o = make(Kind::RunFailure, {});
        o.failure = std::move(failure);
        return o;
    }

private:
    static SearchOutcome make(Kind kind, std::string text) {
        SearchOutcome o;
        o.kind = kind;
        o.text = std::move(text);
        return o;
    }
};

// Queries answered later (deferred queries): a run hands each in as soon as it knows it is to be
// asked, and takes the outcomes as they come, in whatever order. The queue keeps every pace and
// limit of its service itself.
class QueryQueue {
public:
    struct Done {
        std::size_t ticket = 0;
        SearchOutcome outcome;
    };
    virtual ~QueryQueue() = default;
    // Check `check` of a row, known to the caller as `ticket`.
    virtual void add(std::size_t ticket, CheckKind check, std::string_view page,
                     std::string_view anchor, bool quoted) = 0;
    // Whether more queries are welcome now: few of those handed in wait to be submitted.
    virtual bool wantsMore() = 0;
    // Waits until an outcome comes, more queries are wanted (when the caller has `more`), or
    // the stop the queue was made with comes; hands over the outcomes come since the last call.
    virtual std::vector<Done> take(bool more) = 0;
    // The queries this run submitted (each a paid query, a query submitted again counted
    // again), and those whose operations an earlier run submitted and this one collected.
    virtual std::size_t submitted() const = 0;
    virtual std::size_t collected() const = 0;
    // Every request the queue sent to the service: submissions and polls alike (a queue that
    // polls nothing: its submissions).
    virtual std::size_t requests() const { return submitted(); }
    // The queries given up on: no answer came within the time the run waits for one.
    virtual std::size_t givenUp() const { return 0; }
};

// Where a run's queries go. Page addresses and anchors come as typed, UTF-8 as every text.
class SearchBackend {
public:
    virtual ~SearchBackend() = default;
    // Is page P in the index?
    virtual SearchOutcome pageCheck(std::string_view page) = 0;
    // Does the indexed copy of page P hold the anchor (an exact phrase when quoted)?
    virtual SearchOutcome linkCheck(std::string_view page, std::string_view anchor,
                                    bool quoted) = 0;
    // The proxy the requests go through from now on; an empty host means direct.
    virtual void setProxy(const std::string& host, int port) = 0;
    // Whether a proxy set before (by an earlier run or a proxy test) stays in force for a run
    // that does not ask for one; otherwise such a run goes direct.
    virtual bool keepsProxy() const { return false; }
    // The pause after each row, in milliseconds, when the user asked for none in particular.
    virtual std::uint32_t defaultPauseRange() const { return 0; }
    // Whether every query sent is paid for (the search API): a run then sends only the queries
    // whose verdicts it cannot know otherwise (QueryPlan).
    virtual bool paysPerQuery() const { return false; }
    // Whether a query holds its lane for minutes while the service works on it (deferred
    // queries): a run then asks as many rows at once as it may hold ahead, whatever its
    // maxInFlight, and the back end itself keeps its requests in flight within the limit.
    virtual bool waitsForAnswers() const { return false; }
    // Another back end on the same service, its proxy and its limits (the rate, the hourly
    // quota, a pause for all), for queries in flight beside others on another thread; `stop`
    // ends its requests and waits. None when the back end asks one query at a time.
    virtual std::unique_ptr<SearchBackend> lane(StopFlag& /*stop*/) { return nullptr; }
    // With deferred queries: a queue that asks them all at the service's pace, its requests
    // ended by `stop`. None when the back end has none.
    virtual std::unique_ptr<QueryQueue> queue(const StopFlag& /*stop*/) { return nullptr; }
};

}  // namespace veldorik
