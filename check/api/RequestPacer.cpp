/*
 * Decides when each request may go, under an hourly quota, a common pause and an even spacing,
 * checked in that order. awaitTurn sleeps until the turn comes, while tryTurn makes the same
 * checks once and returns the time to ask again. Both record a granted turn in the shared state
 * under the mutex. The mutex is released before any sleep or listener call, so one waiting query
 * does not block the others.
 */
#include "api/RequestPacer.h"

#include <algorithm>

namespace veldorik {
namespace {

// Rounds up, so a wait of 0.4 ms becomes 1 ms; rounded down to 0, the caller would wake too early
// and loop.
std::uint32_t millisecondsUntil(RequestPacer::TimePoint until, RequestPacer::TimePoint now) {
    return static_cast<std::uint32_t>(
        std::chrono::ceil<std::chrono::milliseconds>(until - now).count());
}

}  // namespace

// Ten requests a second give an interval of 100 ms. Zero limits count as one: a zero rate would
// divide by zero, and a zero quota would index past the end of m_sentThisHour. The clock is held
// by reference and must outlive the pacer.
RequestPacer::RequestPacer(unsigned perSecond, unsigned perHour, const Clock& clock)
    : m_interval(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                     std::chrono::milliseconds(1000)) /
                 std::max(perSecond, 1u)),
      m_perHour(std::max(perHour, 1u)),
      m_clock(clock) {}

void RequestPacer::setQuotaWaitListener(QuotaWaitListener listener) {
    const std::lock_guard lock(m_mutex);
    m_onQuotaWait = std::move(listener);
}

void RequestPacer::forgetPastHour() {
    const auto hourAgo = m_clock.now() - std::chrono::hours(1);
    // A request exactly an hour old has left the window, which matches the waits that end at its
    // time plus one hour.
    while (!m_sentThisHour.empty() && m_sentThisHour.front() <= hourAgo)
        m_sentThisHour.pop_front();
}

bool RequestPacer::awaitTurn(Sleeper& sleeper) {
    for (;;) {
        std::unique_lock lock(m_mutex);
        forgetPastHour();
        const TimePoint now = m_clock.now();
        if (m_sentThisHour.size() >= m_perHour) {
            // The next request may go when as many of the past hour's have left it as are over.
            const TimePoint until =
                m_sentThisHour[m_sentThisHour.size() - m_perHour] + std::chrono::hours(1);
            lock.unlock();
            if (!waitForQuota(until, sleeper)) return false;
            // Everything is checked again after a wait, since other queries may have taken the
            // free place or set a pause meanwhile.
            continue;
        }
        if (m_pausedUntil && *m_pausedUntil > now) {
            const TimePoint until = *m_pausedUntil;
            lock.unlock();
            if (!sleeper.sleep(millisecondsUntil(until, now))) return false;
            continue;
        }
        // The request takes the next free place in the rate's spacing, however many wait.
        const TimePoint slot = m_lastSlot ? std::max(now, *m_lastSlot + m_interval) : now;
        // The slot is booked before sleeping, so callers queue behind one another: three arriving
        // together at 100 ms spacing get 0, 100 and 200 ms. It stays counted even if a stop cuts
        // the sleep short.
        m_lastSlot = slot;
        m_sentThisHour.push_back(slot);
        lock.unlock();
        return slot <= now || sleeper.sleep(millisecondsUntil(slot, now));
    }
}

std::optional<RequestPacer::TimePoint> RequestPacer::tryTurn() {
    QuotaWaitListener tell;
    TimePoint until;
    {
        const std::lock_guard lock(m_mutex);
        forgetPastHour();
        const TimePoint now = m_clock.now();
        if (m_sentThisHour.size() >= m_perHour) {
            until = m_sentThisHour[m_sentThisHour.size() - m_perHour] + std::chrono::hours(1);
            tell = quotaWaitToTell(until);
        } else if (m_pausedUntil && *m_pausedUntil > now) {
            return *m_pausedUntil;
        } else if (m_lastSlot && *m_lastSlot + m_interval > now) {
            return *m_lastSlot + m_interval;
        } else {
            m_lastSlot = now;
            m_sentThisHour.push_back(now);
            return std::nullopt;
        }
    }
    // The steady clock has no time of day, so the remaining wait is added to the wall clock's
    // present time.
    if (tell)
        tell(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            m_clock.wallNow() + (until - m_clock.now())));
    return until;
}

RequestPacer::QuotaWaitListener RequestPacer::quotaWaitToTell(TimePoint until) {
    QuotaWaitListener tell;
    if (m_onQuotaWait && m_quotaWaitTold != until) tell = m_onQuotaWait;
    // The moment is remembered even when no listener is set. Later queries waiting for the same
    // moment get an empty function, and the caller skips the call.
    m_quotaWaitTold = until;
    return tell;
}

void RequestPacer::pauseAll(TimePoint until) {
    const std::lock_guard lock(m_mutex);
    // A pause can only grow: a call with an earlier moment leaves the later one in force.
    if (!m_pausedUntil || *m_pausedUntil < until) m_pausedUntil = until;
}

// Locks m_mutex itself, so the caller must not hold it; awaitTurn unlocks first. A moment already
// past returns true without telling the listener.
bool RequestPacer::waitForQuota(TimePoint until, Sleeper& sleeper) {
    QuotaWaitListener tell;
    std::uint32_t wait = 0;
    {
        const std::lock_guard lock(m_mutex);
        const TimePoint now = m_clock.now();
        if (until <= now) return true;
        wait = millisecondsUntil(until, now);
        tell = quotaWaitToTell(until);
    }
    if (tell)
        tell(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
            m_clock.wallNow() + std::chrono::milliseconds(wait)));
    return sleeper.sleep(wait);
}

std::optional<RequestPacer::TimePoint> RequestPacer::oldestThisHour() {
    const std::lock_guard lock(m_mutex);
    forgetPastHour();
    if (m_sentThisHour.empty()) return std::nullopt;
    return m_sentThisHour.front();
}

}  // namespace veldorik
