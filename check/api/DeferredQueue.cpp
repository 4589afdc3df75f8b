/*
 * Passes a run's queries to a DeferredScheduler and turns its answers into outcomes. add() hands a
 * query over, the scheduler's thread turns due work into jobs for idle connections, and each
 * connection's thread sends a job, delivers the response and judges what came of it; outcomes
 * gather in m_done until take() fetches them. One mutex guards the queries, the jobs and the
 * scheduler's state, and is let go while a request is sent or the journal is written. m_changed
 * wakes the scheduler's thread and the taker, m_jobsCame the connections.
 */
#include "api/DeferredQueue.h"

namespace veldorik {

DeferredQueue::DeferredQueue(ApiSearch& search, DeferredSettings settings,
                             std::vector<std::unique_ptr<ApiTransport>> connections,
                             const StopFlag& stop)
    : m_search(search),
      m_clock(search.clock()),
      m_journal(settings.journal),
      m_tell(settings.tell),
      m_connections(std::move(connections)),
      m_scheduler(std::move(settings), *search.pacer(), search.clock()) {
    // Set before a thread runs: submitted() and polled() are called with m_mutex held, and must
    // not wait for the disk there.
    m_scheduler.journalByCaller();
    m_stopped = stop.addWaker([this] {
        {
            const std::lock_guard lock(m_mutex);
            m_ending = true;
        }
        m_changed.notify_all();
        m_jobsCame.notify_all();
    });
    // Asked once the waker is in place, so that a stop requested before its registration is seen
    // too.
    if (stop.requested()) m_ending = true;
    m_threads.emplace_back([this] { schedule(); });
    for (const auto& connection : m_connections)
        m_threads.emplace_back([this, c = connection.get()] { connect(*c); });
}

DeferredQueue::~DeferredQueue() {
    {
        const std::lock_guard lock(m_mutex);
        m_ending = true;
    }
    m_changed.notify_all();
    m_jobsCame.notify_all();
    // A connection in the middle of a request still journals and delivers its response before it
    // sees m_ending, so this can last as long as that request.
    for (std::thread& t : m_threads) t.join();
    m_stopped.reset();
    std::unique_lock lock(m_mutex);
    writeEnded(lock);
    m_scheduler.flushProgress();
}

// `lock` is held on entry and on return but not in between: a caller must not carry an iterator or
// an earlier reading of the state across this call.
void DeferredQueue::writeEnded(std::unique_lock<std::mutex>& lock) {
    if (!m_scheduler.takeEnded() || !m_journal) return;
    lock.unlock();
    // A line not ended now goes ahead of the next one appended.
    std::string error;
    if (!m_journal->flush(error) && m_tell) m_tell("warning: " + error);
    lock.lock();
}

void DeferredQueue::submit(std::size_t ticket, Query& q, DeferredScheduler::TimePoint notBefore) {
    ++q.asking.record.tries;
    m_scheduler.add(ticket, q.asking.request(), notBefore);
}

void DeferredQueue::add(std::size_t ticket, CheckKind check, std::string_view page,
                        std::string_view anchor, bool quoted) {
    Query q{m_search.asking(check, page, anchor, quoted)};
    {
        const std::lock_guard lock(m_mutex);
        if (std::optional<SearchOutcome> refused = q.asking.refusedAtOnce()) {
            m_done.push_back({ticket, std::move(*refused)});
        } else {
            // emplace would leave an entry already there as it is; a ticket used again has to
            // start with fresh counts.
            m_queries.erase(ticket);
            Query& kept = m_queries.emplace(ticket, std::move(q)).first->second;
            submit(ticket, kept, {});
        }
    }
    m_changed.notify_all();
}

bool DeferredQueue::wantsMore() {
    const std::lock_guard lock(m_mutex);
    return m_scheduler.queued() < kQueuedAhead;
}

std::vector<QueryQueue::Done> DeferredQueue::take(bool more) {
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [&] {
        // More is asked for below half of kQueuedAhead, at 31 queued and not at 32, so that the
        // caller refills in batches. The result can therefore be empty, as it can on a stop.
        return m_ending || !m_done.empty() || (more && m_scheduler.queued() < kQueuedAhead / 2);
    });
    std::vector<Done> done;
    done.swap(m_done);
    return done;
}

std::size_t DeferredQueue::submitted() const {
    const std::lock_guard lock(m_mutex);
    return m_scheduler.submitted();
}

std::size_t DeferredQueue::collected() const {
    const std::lock_guard lock(m_mutex);
    return m_scheduler.collected();
}

std::size_t DeferredQueue::requests() const {
    const std::lock_guard lock(m_mutex);
    return m_scheduler.requests();
}

std::size_t DeferredQueue::givenUp() const {
    const std::lock_guard lock(m_mutex);
    return m_scheduler.givenUp();
}

std::size_t DeferredQueue::polls() const {
    const std::lock_guard lock(m_mutex);
    return m_scheduler.polls();
}

void DeferredQueue::judgeAnswers() {
    for (DeferredScheduler::Answer& answer : m_scheduler.takeAnswers()) {
        const auto it = m_queries.find(answer.ticket);
        if (it == m_queries.end()) continue;
        Query& q = it->second;
        if (answer.givenUp) {
            m_done.push_back({answer.ticket, q.asking.rowFailure(std::move(*answer.givenUp))});
            m_queries.erase(it);
            continue;
        }
        std::optional<SearchOutcome> decided = q.asking.judge(std::move(answer.response));
        const auto now = m_clock.now();
        // Each kind of failure has its own count. With kResubmissions at 2, the first and second
        // operation error lead to another submission and the third does not.
        if (!decided) {
            // An operation done with an error was paid for; a submission refused was not.
            const bool again = answer.operationError ? ++q.paidAgain <= kResubmissions
                                                     : ++q.tries < ApiSearch::kMaxTries;
            if (!again && q.asking.quotaSpent) {
                // The hourly quota is spent: a new round once it is back.
                q.tries = 0;
                m_search.pacer()->pauseAll(m_search.quotaBackAt(q.asking.retryAfter));
                q.asking.retryAfter.reset();
                // Due now for the scheduler; the pause just set on the pacer they share holds it
                // back. paidAgain is not reset, so paid failures count across rounds.
                submit(answer.ticket, q, now);
                continue;
            }
            if (!again) {
                decided = q.asking.stillOverloaded();
            } else {
                // The number of the try to come: after one refusal 1 + 0 + 1 = 2, after two
                // refusals and one operation error 2 + 1 + 1 = 4.
                const auto wait = ApiSearch::retryWait(q.tries + q.paidAgain + 1,
                                                       q.asking.retryAfter);
                // The quota is the service's for every query: none goes before this one's.
                if (q.asking.quotaSpent) m_search.pacer()->pauseAll(now + wait);
                submit(answer.ticket, q, now + wait);
                continue;
            }
        }
        m_done.push_back({answer.ticket, std::move(*decided)});
        m_queries.erase(it);
    }
}

void DeferredQueue::schedule() {
    std::unique_lock lock(m_mutex);
    while (!m_ending) {
        bool handed = false;
        // next() uses up a turn of the pacer or a poll's moment, so it is asked only for a
        // connection free to send at once: with three idle and one job waiting, at most two more
        // are taken.
        while (m_idle > m_jobs.size()) {
            std::optional<DeferredScheduler::Job> job = m_scheduler.next();
            if (!job) break;
            m_jobs.push_back(std::move(*job));
            handed = true;
        }
        if (handed) m_jobsCame.notify_all();
        // Answers taken from the journal's operations come without a request.
        judgeAnswers();
        writeEnded(lock);
        if (!m_done.empty()) m_changed.notify_all();
        const std::optional<DeferredScheduler::TimePoint> wake = m_scheduler.wake();
        // With no connection free, a moment already due could not be acted on and would keep this
        // loop spinning; a connection that becomes idle notifies m_changed.
        if (m_idle <= m_jobs.size() || !wake) {
            m_changed.wait(lock);
        } else {
            const auto now = m_clock.now();
            if (*wake > now) m_changed.wait_for(lock, *wake - now);
        }
    }
}

void DeferredQueue::connect(ApiTransport& client) {
    std::unique_lock lock(m_mutex);
    for (;;) {
        ++m_idle;
        m_changed.notify_all();
        m_jobsCame.wait(lock, [&] { return m_ending || !m_jobs.empty(); });
        --m_idle;
        // Jobs still in m_jobs are left unsent on a stop.
        if (m_ending) return;
        DeferredScheduler::Job job = std::move(m_jobs.front());
        m_jobs.pop_front();
        lock.unlock();
        ApiResponse response = client.send(job.request);
        // Before deliver(), which starts the wait for the operation: a failure to journal it goes
        // along and fails the query there.
        std::optional<std::string> unjournaled = m_scheduler.journalSubmission(job, response);
        lock.lock();
        m_scheduler.deliver(job.id, std::move(response), std::move(unjournaled));
        judgeAnswers();
        writeEnded(lock);
        m_changed.notify_all();
    }
}

}  // namespace veldorik
