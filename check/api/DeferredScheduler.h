#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "api/DeferredSettings.h"
#include "api/RequestPacer.h"
#include "base/Timing.h"
#include "net/ApiClient.h"

namespace veldorik {

// The order of a run's deferred queries, without threads or waits of its own: queries are added
// (each known by the caller's ticket), the scheduler says which request is to go now (`next`),
// is handed each request's answer (`deliver`), and hands back each query's answer as a
// synchronous query would have had it (`takeAnswers`). Submissions take their turns in the
// pacer (the rate and the hourly budget); polls go at DeferredSettings::pollsPerSecond at most,
// none sooner than pollEvery after its operation's submission nor sooner than pollEvery after its
// last poll. The service answers roughly in the order of submission: an operation younger than one
// whose last poll found it still running is not polled yet, so that a run makes close to one poll
// per operation; once an operation is found done before an older one still running, every
// operation is polled on its own. A query the journal holds a pending operation for is polled,
// not submitted. An operation done with an error is marked ended in the journal and handed back
// as the HTTP answer of the same class (its query may be added again); a poll that failed
// itself (no answer, HTTP 5xx) is polled again, up to kPollTries in a row. An operation not done
// DeferredSettings::giveUpAfter after its submission (in this run, or in an earlier one as the
// journal says) is polled once more at that moment and, still not done, given up: its query's
// answer is the row's failure, its journal line ended (it was paid for; a resumed run does not
// submit it again). The progress (DeferredSettings::tell) says the operations waiting and the
// oldest's age, at most once in progressSpacing. Not thread-safe: one driver (DeferredQueue)
// calls it under its own lock, but for journalSubmission.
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
        // The operation was not done in time: the reason of the row's failure.
        std::optional<std::string> givenUp;
    };

    DeferredScheduler(DeferredSettings settings, RequestPacer& submissions, const Clock& clock);

    // A query to submit (the synchronous request: "Async" is appended to its URL), not before
    // `notBefore`.
    void add(std::size_t ticket, ApiRequest request, TimePoint notBefore = {});
    // The request due now, if any; a submission takes its turn in the pacer here.
    std::optional<Job> next();
    // When `next` may have a request; none: nothing to wait for but answers on the wire.
    std::optional<TimePoint> wake();
    // The answer of a request `next` gave (ok false: it came to nothing). `journalError`: the
    // journal could not keep the operation a submission answered (see journalSubmission).
    void deliver(std::uint64_t job, ApiResponse response,
                 std::optional<std::string> journalError = std::nullopt);
    // From now on the caller writes the journal: each submission's operation with
    // journalSubmission before it delivers the answer, and the lines takeEnded hands over, so
    // that no disk sync holds the caller's lock.
    void journalByCaller() { m_callerJournals = true; }
    // Writes the operation a submission's answer holds to the journal; the error when it could
    // not be written. Safe to call from any thread without the caller's lock.
    std::optional<std::string> journalSubmission(const Job& job, const ApiResponse& response) const;
    // Whether journal lines have been ended (DeferredJournal::endLater) since the last call:
    // the caller is to flush the journal.
    bool takeEnded();
    // The progress not told yet because of progressSpacing is told now (the run ends).
    void flushProgress();
    // The queries answered since the last call.
    std::vector<Answer> takeAnswers();

    std::size_t queued() const { return m_queue.size(); }  // not yet submitted
    std::size_t waiting() const { return m_waiting.size(); }  // submitted, not yet answered
    bool idle() const { return m_queries.empty(); }
    unsigned submitted() const { return m_submitted; }
    unsigned collected() const { return m_collected; }
    unsigned polls() const { return m_polls; }
    unsigned givenUp() const { return m_givenUp; }
    // Every request `next` handed out: submissions and polls.
    unsigned requests() const { return m_requests; }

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
        bool overdue = false;      // its last poll, at its deadline, has been sent
        std::multimap<TimePoint, std::uint64_t>::iterator deadline;  // in m_deadlines
    };

    // The progress has changed: it is told now, or once progressSpacing allows.
    void tellProgress();
    void tellDue(TimePoint now);
    void tellNow(TimePoint now);
    std::optional<TimePoint> nextTelling() const;
    // The first waiting operation whose deadline has come and which has not had its last poll.
    std::optional<std::uint64_t> overdueDue(TimePoint now) const;
    std::optional<TimePoint> nextDeadline() const;
    void leaveWaiting(Query& q);
    void giveUp(std::uint64_t id, Query& q, ApiResponse response);
    // The journal line of `q` is to be ended (now, or by the caller); `givenUpAfter`: the
    // run gave it up.
    void endInJournal(const Query& q,
                      std::optional<std::chrono::seconds> givenUpAfter = std::nullopt);
    // An earlier run gave up this query's operation: it is answered so again, unsent.
    bool givenUpBefore(std::uint64_t id, Query& q);
    void answer(std::uint64_t id, ApiResponse response, bool operationError = false,
                std::optional<std::string> givenUp = std::nullopt);
    void wait(std::uint64_t id, Query& q, const std::string& operationId, TimePoint firstPoll,
              TimePoint submittedAt);
    void submitted(std::uint64_t id, Query& q, ApiResponse response,
                   std::optional<std::string> journalError);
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
    std::multimap<TimePoint, std::uint64_t> m_deadlines;  // the waiting, by their deadline
    std::optional<TimePoint> m_submitAt;  // the pacer's word on the next submission
    std::optional<TimePoint> m_lastPoll;
    bool m_inOrder = true;  // the service has answered in the order of submission so far
    std::vector<Answer> m_answers;
    bool m_ended = false;
    bool m_callerJournals = false;
    std::optional<TimePoint> m_lastTold;  // when the progress was last told
    bool m_untold = false;                // it has changed since
    unsigned m_submitted = 0, m_collected = 0, m_polls = 0, m_answered = 0;
    unsigned m_givenUp = 0, m_requests = 0;
};

}  // namespace veldorik
