/*
 * Decides which request goes next, a submission or a poll, and follows each query until it has an
 * answer. A query goes from m_queue through next() to Submitting, then waits in m_waiting while
 * polls go out and come back through deliver(), and ends in m_answers. One the journal holds as
 * pending skips the submission and starts by waiting. next() hands out one job at a time, and
 * wake() says when to ask again. Nothing here takes a lock, so the caller must keep these calls
 * apart, as DeferredQueue does with its mutex.
 */
#include "api/DeferredScheduler.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "api/Operation.h"

namespace veldorik {
namespace {

// The HTTP status a synchronous query answers with for this google.rpc code.
long statusOfCode(int code) {
    // A code not listed, such as 13, counts as a server error.
    switch (code) {
        case 3: return 400;   // INVALID_ARGUMENT
        case 5: return 404;   // NOT_FOUND
        case 7: return 403;   // PERMISSION_DENIED
        case 8: return 429;   // RESOURCE_EXHAUSTED
        case 12: return 501;  // UNIMPLEMENTED
        case 14: return 503;  // UNAVAILABLE
        case 16: return 401;  // UNAUTHENTICATED
        default: return 500;
    }
}

}  // namespace

DeferredScheduler::DeferredScheduler(DeferredSettings settings, RequestPacer& submissions,
                                     const Clock& clock)
    : m_settings(std::move(settings)),
      m_pacer(submissions),
      m_clock(clock),
      m_pollSpacing(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                        std::chrono::seconds(1)) /
                    std::max(m_settings.pollsPerSecond, 1u)) {}

void DeferredScheduler::add(std::size_t ticket, ApiRequest request, TimePoint notBefore) {
    // The id is new for each add(), unlike the ticket, so a late response to an earlier round of
    // the same ticket cannot reach this one.
    const std::uint64_t id = m_nextId++;
    Query& q = m_queries[id];
    q.ticket = ticket;
    q.request = std::move(request);
    if (m_settings.journal) {
        // Paid for and given up by an earlier run: not paid for again.
        if (givenUpBefore(id, q)) return;
        const auto expired = [&](const std::string& op) {
            if (m_settings.tell)
                m_settings.tell("the deferred operation " + op +
                                " is older than 12 hours, and its result gone: its query is "
                                "submitted again");
        };
        const auto wallNow = m_clock.wallNow();
        DeferredJournal::SystemTime submittedAt = wallNow;
        // The journal knows a query by its request body alone, so a body that differs at all from
        // the earlier run's is submitted as a new query.
        if (const auto op = m_settings.journal->pending(q.request.postBody.value_or(""), wallNow,
                                                        expired, &submittedAt)) {
            q.collected = true;
            ++m_collected;
            ++m_settings.progress->collected;
            // An earlier run's operation has had its time: it is polled at once. Its age counts
            // from its submission.
            const TimePoint now = m_clock.now();
            // Wall time can be set back between runs; a negative age would put the submission in
            // the future and the deadline too late.
            const auto age =
                std::max(wallNow - submittedAt, DeferredJournal::SystemTime::duration::zero());
            // The age is carried over to the steady clock: submitted 3 hours ago with giveUpAfter
            // at 4 hours, the operation has 1 hour left. If the deadline has passed already, the
            // first poll that finds it still running gives it up.
            wait(id, q, *op, now,
                 now - std::chrono::duration_cast<std::chrono::steady_clock::duration>(age));
            tellProgress();
            return;
        }
    }
    m_queue.emplace(notBefore, id);
}

void DeferredScheduler::wait(std::uint64_t id, Query& q, const std::string& operationId,
                             TimePoint firstPoll, TimePoint submittedAt) {
    q.state = State::Waiting;
    q.overdue = false;
    // The position is kept in the query, and polled() reads the deadline back through it.
    q.deadline = m_deadlines.emplace(submittedAt + m_settings.giveUpAfter, id);
    q.operationId = operationId;
    q.nextPoll = firstPoll;
    q.seenRunning = false;
    q.failedPolls = 0;
    // Orders only grow, so m_waiting runs from the operation first waited for to the latest.
    q.order = m_nextOrder++;
    m_waiting.emplace(q.order, id);
}

std::optional<std::uint64_t> DeferredScheduler::pollDue(TimePoint now,
                                                        std::optional<TimePoint>& when) const {
    // Gives the first operation due, oldest first. When none is, `when` holds the earliest next
    // poll among those looked at.
    for (const auto& [order, id] : m_waiting) {
        const Query& q = m_queries.at(id);
        if (q.state == State::Polling) continue;
        if (q.nextPoll <= now) return id;
        if (!when || q.nextPoll < *when) when = q.nextPoll;
        // Those younger than an operation still running are likely running too.
        if (m_inOrder && q.seenRunning) break;
    }
    return std::nullopt;
}

std::optional<DeferredScheduler::Job> DeferredScheduler::next() {
    const TimePoint now = m_clock.now();
    tellDue(now);
    // Polls first: an answer waiting costs nothing to fetch, and frees what the run holds. One
    // whose deadline has come goes before any other.
    if (!m_lastPoll || *m_lastPoll + m_pollSpacing <= now) {
        std::optional<TimePoint> when;
        std::optional<std::uint64_t> due = overdueDue(now);
        // Remembered until the answer comes: if this poll finds the operation still running,
        // polled() gives it up.
        if (due) m_queries.at(*due).overdue = true;
        if (!due) due = pollDue(now, when);
        if (due) {
            Query& q = m_queries.at(*due);
            // The query stays in m_waiting during the poll; this state keeps pollDue() from
            // choosing it a second time.
            q.state = State::Polling;
            m_lastPoll = now;
            ++m_polls;
            ++m_requests;
            Job job{*due, {}, true};
            job.request.url = m_settings.operationsUrl + "/" + q.operationId;
            job.request.headers = q.request.headers;
            return job;
        }
    }
    // m_queue is sorted by the earliest moment allowed, so if its first entry is not due, none is.
    // This comes before tryTurn(), which would otherwise use up a turn with nothing to send.
    if (m_queue.empty() || m_queue.begin()->first > now) return std::nullopt;
    if (m_submitAt && *m_submitAt > now) return std::nullopt;
    // Empty when the turn was granted, else the moment to ask again; until then the check above
    // does not bother the pacer.
    m_submitAt = m_pacer.tryTurn();
    if (m_submitAt) return std::nullopt;
    const std::uint64_t id = m_queue.begin()->second;
    m_queue.erase(m_queue.begin());
    Query& q = m_queries.at(id);
    q.state = State::Submitting;
    ++m_requests;
    Job job{id, q.request, false};
    // Only the job's copy is changed. q.request keeps its plain URL, since polled() may queue the
    // query again and the suffix would then be added twice.
    job.request.url += "Async";
    return job;
}

std::optional<DeferredScheduler::TimePoint> DeferredScheduler::wake() {
    const TimePoint now = m_clock.now();
    std::optional<TimePoint> when;
    std::optional<TimePoint> poll;
    if (pollDue(now, poll)) poll = now;
    // A deadline counts even when pollDue() stopped at an older operation and never looked at this
    // one.
    if (const auto deadline = nextDeadline()) poll = poll ? std::min(*poll, *deadline) : *deadline;
    // A poll due at 10.0 s after one sent at 9.9 s, with a spacing of 200 ms, has to wait until
    // 10.1 s.
    if (poll) when = m_lastPoll ? std::max(*poll, *m_lastPoll + m_pollSpacing) : *poll;
    if (!m_queue.empty()) {
        TimePoint submit = m_queue.begin()->first;
        if (m_submitAt) submit = std::max(submit, *m_submitAt);
        if (!when || submit < *when) when = submit;
    }
    if (const auto tell = nextTelling()) when = when ? std::min(*when, *tell) : *tell;
    return when;
}

void DeferredScheduler::answer(std::uint64_t id, ApiResponse response, bool operationError,
                               std::optional<std::string> givenUp) {
    // `id` must still be in m_queries. The query is erased here, so a caller's reference to it is
    // dead afterwards; that is why callers return straight away.
    const auto it = m_queries.find(id);
    if (it->second.state == State::Waiting || it->second.state == State::Polling)
        leaveWaiting(it->second);
    m_answers.push_back(
        {it->second.ticket, std::move(response), operationError, std::move(givenUp)});
    m_queries.erase(it);
}

void DeferredScheduler::deliver(std::uint64_t job, ApiResponse response,
                                std::optional<std::string> journalError) {
    const auto it = m_queries.find(job);
    if (it == m_queries.end()) return;
    if (it->second.state == State::Submitting)
        submitted(job, it->second, std::move(response), std::move(journalError));
    else
        polled(job, it->second, std::move(response));
}

void DeferredScheduler::submitted(std::uint64_t id, Query& q, ApiResponse response,
                                  std::optional<std::string> journalError) {
    if (!succeeded(response)) return answer(id, std::move(response));
    // Counted before the body is read: the service took the submission even if its answer turns
    // out not to be an operation.
    ++m_submitted;
    ++m_settings.progress->submitted;
    const auto read = readOperation(response.body);
    if (const auto* malformed = std::get_if<std::string>(&read))
        return answer(id, notAnOperation(std::move(response), *malformed));
    const Operation& op = std::get<Operation>(read);
    if (m_settings.journal && !m_callerJournals) {
        std::string error;
        if (!m_settings.journal->add(q.request.postBody.value_or(""), op.id, m_clock.wallNow(),
                                     error))
            journalError = error;
    }
    // An operation missing from the journal is not waited for, as a later run could not find it;
    // its query is answered with the journal's error.
    if (journalError) {
        response.ok = false;
        response.failure = Message::said(*journalError);
        return answer(id, std::move(response));
    }
    const TimePoint now = m_clock.now();
    wait(id, q, op.id, now + m_settings.pollEvery, now);
    tellProgress();
}

void DeferredScheduler::polled(std::uint64_t id, Query& q, ApiResponse response) {
    const TimePoint now = m_clock.now();
    q.state = State::Waiting;
    // A poll that came to nothing is asked again; the operation has not changed.
    if (!response.ok || response.status >= 500) {
        // Counts failures in a row: an answer with a status below 500 sets it back to 0.
        if (++q.failedPolls >= kPollTries) return answer(id, std::move(response));
        q.nextPoll = now + m_settings.pollEvery;
        return;
    }
    q.failedPolls = 0;
    // An earlier run's operation that the service no longer knows has no result to collect,
    // whatever its age: its query is submitted again, once.
    if (q.collected && response.status == 404) {
        if (m_settings.tell)
            m_settings.tell("the deferred operation " + q.operationId +
                            " is no longer known to the service: its query is submitted again");
        // It must leave m_waiting before it is queued, or it would be polled under the old
        // operation's id. With `collected` false, a 404 for the new operation is an ordinary
        // failed answer.
        leaveWaiting(q);
        q.collected = false;
        q.state = State::Queued;
        m_queue.emplace(now, id);
        return;
    }
    if (!succeeded(response)) return answer(id, std::move(response));
    const auto read = readOperation(response.body);
    if (const auto* malformed = std::get_if<std::string>(&read))
        return answer(id, notAnOperation(std::move(response), *malformed));
    const Operation& op = std::get<Operation>(read);
    if (!op.done) {
        // Looked at only when the operation is not done, so a result that is ready at the last
        // poll is still collected, however late.
        if (q.overdue || now >= q.deadline->first) return giveUp(id, q, std::move(response));
        q.seenRunning = true;
        q.nextPoll = now + m_settings.pollEvery;
        return;
    }
    // Done before an older one still running: the service does not keep to the order.
    for (const auto& [order, other] : m_waiting) {
        if (order >= q.order) break;
        // One such case is enough: if 6 is done while 4 was seen running, pollDue() no longer
        // stops at a running operation, and the code here never turns that back on.
        if (m_queries.at(other).seenRunning) m_inOrder = false;
    }
    ++m_settings.progress->answered;
    tellProgress();
    if (!op.failed) {
        // The caller gets the operation's own response as the body, so it can judge it like a
        // synchronous query's.
        response.body = op.response;
        return answer(id, std::move(response));
    }
    // Paid for and over without a result: the journal no longer holds it pending.
    if (m_settings.journal && m_callerJournals) {
        endInJournal(q);
    } else if (m_settings.journal) {
        std::string error;
        if (!m_settings.journal->end(q.request.postBody.value_or(""), error)) {
            response.ok = false;
            response.failure = Message::said(error);
            return answer(id, std::move(response));
        }
    }
    // Error 8 thus reaches the caller as a 429; the flag set below tells it apart from a refused
    // submission, which cost nothing.
    response.status = statusOfCode(op.errorCode);
    response.body = op.error;
    answer(id, std::move(response), true);
}

std::vector<DeferredScheduler::Answer> DeferredScheduler::takeAnswers() {
    std::vector<Answer> taken;
    // Swapped out because the caller may call add() while it walks the answers; those that come
    // meanwhile gather in the emptied m_answers.
    taken.swap(m_answers);
    return taken;
}

}  // namespace veldorik
