#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/DeferredTransport.h"
#include "api/RequestPacer.h"
#include "base/Timing.h"
#include "net/ApiClient.h"

namespace veldorik {

// The order of a run's deferred queries, without threads or waits of its own: queries are added
// (each known by the caller's ticket), the scheduler says which request is to go now (`next`),
// is handed each request's answer (`deliver`), and hands back each query's answer as a
// synchronous query would have had it (`takeAnswers`). Submissions take their turns in the
// pacer (the rate and the hourly budget); polls go at DeferredSettings::pollsPerSecond at most, none sooner than
// pollEvery after its operation's submission nor sooner than pollEvery after its last poll.
// The service answers roughly in the order of submission: an operation younger than one whose
// last poll found it still running is not polled yet, so that a run makes close to one poll
// per operation; once an operation is found done before an older one still running, every
// operation is polled on its own. A query the journal holds a pending operation for is polled,
// not submitted. An operation done with an error is marked ended in the journal and handed back
// as the HTTP answer of the same class (its query may be added again); a poll that failed
// itself (no answer, HTTP 5xx) is polled again, up to kPollTries in a row. Not thread-safe: one
// driver (DeferredQueue) calls it under its own lock.
class DeferredScheduler {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    static constexpr int kPollTries = 5;

    // A request to send now.
    struct Job {
        std::uint64_t id = 0;
        ApiRequest request;
        bool poll = false;
    };
    // What came of a query: the answer a synchronous query would have had.
    struct Answer {
        std::size_t ticket = 0;
        ApiResponse response;
        bool operationError = false;  // the operation was done with an error (paid, no result)
    };

    DeferredScheduler(DeferredSettings settings, RequestPacer& submissions, const Clock& clock);

    // A query to submit (the synchronous request: "Async" is appended to its URL), not before
    // `notBefore`.
    void add(std::size_t ticket, ApiRequest request, TimePoint notBefore = {});
    // The request due now, if any; a submission takes its turn in the pacer here.
    std::optional<Job> next();
    // When `next` may have a request; none: nothing to wait for but answers on the wire.
    std::optional<TimePoint> wake();
    // The answer of a request `next` gave (ok false: it came to nothing).
    void deliver(std::uint64_t job, ApiResponse response);
    // The queries answered since the last call.
    std::vector<Answer> takeAnswers();

    std::size_t queued() const { return m_queue.size(); }  // not yet submitted
    std::size_t waiting() const { return m_waiting.size(); }  // submitted, not yet answered
    bool idle() const { return m_queries.empty(); }
    unsigned submitted() const { return m_submitted; }
    unsigned collected() const { return m_collected; }
    unsigned polls() const { return m_polls; }

private:
    enum class State { Queued, Submitting, Waiting, Polling };
    struct Query {
        std::size_t ticket = 0;
        ApiRequest request;
        State state = State::Queued;
        std::string operationId;
        bool collected = false;    // an earlier run's operation, taken up from the journal
        bool seenRunning = false;  // its last poll found it not done
        int failedPolls = 0;       // polls in a row that came to nothing
        TimePoint nextPoll;
        std::uint64_t order = 0;   // in m_waiting
    };

    void tellProgress() const;
    void answer(std::uint64_t id, ApiResponse response, bool operationError = false);
    void wait(std::uint64_t id, Query& q, const std::string& operationId, TimePoint firstPoll);
    void submitted(std::uint64_t id, Query& q, ApiResponse response);
    void polled(std::uint64_t id, Query& q, ApiResponse response);
    // The operation to poll now, or when the next one may be.
    std::optional<std::uint64_t> pollDue(TimePoint now, std::optional<TimePoint>& when) const;

    DeferredSettings m_settings;
    RequestPacer& m_pacer;
    const Clock& m_clock;
    const std::chrono::steady_clock::duration m_pollSpacing;
    std::uint64_t m_nextId = 1;
    std::uint64_t m_nextOrder = 1;
    std::unordered_map<std::uint64_t, Query> m_queries;
    std::multimap<TimePoint, std::uint64_t> m_queue;  // to submit, by the moment they may go
    std::map<std::uint64_t, std::uint64_t> m_waiting;  // by order of submission
    std::optional<TimePoint> m_submitAt;  // the pacer's word on the next submission
    std::optional<TimePoint> m_lastPoll;
    bool m_inOrder = true;  // the service has answered in the order of submission so far
    std::vector<Answer> m_answers;
    unsigned m_submitted = 0, m_collected = 0, m_polls = 0, m_answered = 0;
};

}  // namespace veldorik
