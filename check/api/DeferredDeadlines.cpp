// The parts of DeferredScheduler that keep a run from waiting without end or without a word:
// the deadline of each operation, the journal lines written outside the driver's lock, and the
// progress told while operations wait.

#include <algorithm>
#include <utility>

#include "api/DeferredScheduler.h"
#include "api/Operation.h"

namespace veldorik {

// m_deadlines is sorted by time, so the walk ends at the first deadline still ahead. It may pass
// over entries that are being polled or have had their last poll.
std::optional<std::uint64_t> DeferredScheduler::overdueDue(TimePoint now) const {
    for (auto it = m_deadlines.begin(); it != m_deadlines.end() && it->first <= now; ++it) {
        const Query& q = m_queries.at(it->second);
        if (q.state == State::Waiting && !q.overdue) return it->second;
    }
    return std::nullopt;
}

// Uses the same filter as overdueDue. If skipped entries counted, a caller waiting for this time
// could be woken by a deadline for which overdueDue has nothing to return.
std::optional<DeferredScheduler::TimePoint> DeferredScheduler::nextDeadline() const {
    // Those being polled are judged by their poll's answer; those that had their last poll are
    // polled again only as a failed poll is.
    for (const auto& [deadline, id] : m_deadlines) {
        const Query& q = m_queries.at(id);
        if (q.state == State::Waiting && !q.overdue) return deadline;
    }
    return std::nullopt;
}

// q.deadline must point at a live entry, so this may not run twice for one wait. The erased
// iterator is invalid and is set to end() at once.
void DeferredScheduler::leaveWaiting(Query& q) {
    m_waiting.erase(q.order);
    m_deadlines.erase(q.deadline);
    q.deadline = m_deadlines.end();
}

// The counts go up before tellProgress, so that its line includes this query.
void DeferredScheduler::giveUp(std::uint64_t id, Query& q, ApiResponse response) {
    ++m_givenUp;
    ++m_settings.progress->givenUp;
    if (m_settings.journal) endInJournal(q, m_settings.giveUpAfter);
    answer(id, std::move(response), false, notAnsweredInTime(m_settings.giveUpAfter));
    tellProgress();
}

// Needs a journal, which it uses unchecked. The query is recognized by its request body, and the
// failure names the wait the journal recorded, which may differ from the present giveUpAfter.
bool DeferredScheduler::givenUpBefore(std::uint64_t id, Query& q) {
    const std::optional<std::chrono::seconds> waited =
        m_settings.journal->givenUp(q.request.postBody.value_or(""));
    if (!waited) return false;
    ++m_givenUp;
    ++m_settings.progress->givenUp;
    answer(id, {}, false, notAnsweredInTime(*waited));
    tellProgress();
    return true;
}

// When the caller journals, the end is queued and m_ended tells it so through takeEnded. Otherwise
// it is written here, and a failed write gives a warning and nothing more.
void DeferredScheduler::endInJournal(const Query& q,
                                     std::optional<std::chrono::seconds> givenUpAfter) {
    const std::string body = q.request.postBody.value_or("");
    if (m_callerJournals) {
        m_settings.journal->endLater(body, givenUpAfter);
        m_ended = true;
        return;
    }
    std::string error;
    if (!m_settings.journal->end(body, error, givenUpAfter) && m_settings.tell)
        m_settings.tell("warning: " + error);
}

// None means either written or nothing to write: no journal, a poll, a failed request or a body
// that holds no operation. Only a failed write gives a text.
std::optional<std::string> DeferredScheduler::journalSubmission(const Job& job,
                                                                const ApiResponse& response) const {
    if (!m_settings.journal || job.poll || !succeeded(response)) return std::nullopt;
    const auto read = readOperation(response.body);
    const Operation* op = std::get_if<Operation>(&read);
    if (!op) return std::nullopt;
    std::string error;
    if (m_settings.journal->add(job.request.postBody.value_or(""), op->id, m_clock.wallNow(),
                                error))
        return std::nullopt;
    return error;
}

// Reads and clears the flag in one step.
bool DeferredScheduler::takeEnded() { return std::exchange(m_ended, false); }

// If the spacing does not allow a line yet, m_untold stays set and a later tellDue or
// flushProgress tells it.
void DeferredScheduler::tellProgress() {
    m_untold = true;
    tellDue(m_clock.now());
}

void DeferredScheduler::tellDue(TimePoint now) {
    if (!m_settings.tell) return;
    const std::optional<TimePoint> at = nextTelling();
    if (at && *at <= now) tellNow(now);
}

// Before the first line the answer is the clock's epoch, so a change is due at once. With a
// spacing of 10 s and a repeat of 60 s, a line told at 100 s is followed at 110 s after a change,
// or at 160 s if operations merely wait.
std::optional<DeferredScheduler::TimePoint> DeferredScheduler::nextTelling() const {
    if (!m_settings.tell) return std::nullopt;
    if (!m_lastTold) return m_untold ? std::optional<TimePoint>(TimePoint{}) : std::nullopt;
    std::optional<TimePoint> at;
    if (m_untold) at = *m_lastTold + m_settings.progressSpacing;
    // While operations wait, their age is told again now and then.
    if (!m_deadlines.empty()) {
        const TimePoint again =
            *m_lastTold + std::max(m_settings.progressRepeat, m_settings.progressSpacing);
        at = at ? std::min(*at, again) : again;
    }
    return at;
}

void DeferredScheduler::tellNow(TimePoint now) {
    DeferredProgress& p = *m_settings.progress;
    // A deadline less giveUpAfter is when the wait began, so the earliest deadline belongs to the
    // oldest: with an hour allowed and 10 minutes left, it has waited 50.
    const auto oldest = m_deadlines.empty()
                            ? std::chrono::seconds(0)
                            : std::chrono::duration_cast<std::chrono::seconds>(
                                  now - (m_deadlines.begin()->first - m_settings.giveUpAfter));
    p.waiting = static_cast<unsigned>(m_deadlines.size());
    p.oldestSeconds = oldest.count();
    std::string text = "deferred queries: " + std::to_string(p.submitted) + " submitted, ";
    if (p.collected > 0) text += std::to_string(p.collected) + " submitted before, ";
    text += std::to_string(p.answered) + " answered";
    if (p.givenUp > 0) text += ", " + std::to_string(p.givenUp) + " given up";
    if (!m_deadlines.empty())
        text += ", " + std::to_string(m_deadlines.size()) + " waiting, the oldest for " +
                ageText(oldest);
    m_lastTold = now;
    m_untold = false;
    m_settings.tell(text);
}

// Ignores the spacing, so that the last counts are not lost.
void DeferredScheduler::flushProgress() {
    if (m_settings.tell && m_untold) tellNow(m_clock.now());
}

}  // namespace veldorik
