#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "base/Timing.h"

namespace veldorik {

// The service's limits, shared by every query of a run however many are in flight: at most
// perSecond requests a second and perHour in any hour, and a pause for all once the service has
// said "too many requests" (its quota is one for all of them). Safe to use from several threads;
// each waits on its own sleeper, so that a stop ends every wait.
class RequestPacer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Told when a wait for the hourly quota begins, with the time of day it ends at.
    using QuotaWaitListener = std::function<void(std::chrono::system_clock::time_point until)>;

    RequestPacer(unsigned perSecond, unsigned perHour, const Clock& clock);

    void setQuotaWaitListener(QuotaWaitListener listener);

    // Waits for the next request's turn: a place in the hourly quota, the end of a pause for
    // all, the rate's spacing; the request is counted as sent then. False when a stop cut the
    // wait short.
    bool awaitTurn(Sleeper& sleeper);
    // A request's turn without waiting for it: none when it may go now (it is counted as sent
    // then), otherwise the moment to ask again (the quota's wait told to the listener).
    std::optional<TimePoint> tryTurn();
    // Nothing more is sent before `until`, by any query.
    void pauseAll(TimePoint until);
    // Waits until `until` for the hourly quota, telling the listener (once for all the queries
    // that wait for the same moment); false when a stop cut the wait short.
    bool waitForQuota(TimePoint until, Sleeper& sleeper);
    // When the oldest request of the past hour leaves it; none sent: nullopt.
    std::optional<TimePoint> oldestThisHour();

    const Clock& clock() const { return m_clock; }

private:
    void forgetPastHour();  // with m_mutex held
    // The listener, when a wait for the quota until `until` is not told yet (with m_mutex held).
    QuotaWaitListener quotaWaitToTell(TimePoint until);

    const std::chrono::steady_clock::duration m_interval;
    const unsigned m_perHour;
    const Clock& m_clock;
    std::mutex m_mutex;
    std::optional<TimePoint> m_lastSlot;  // when the latest request was to go
    std::deque<TimePoint> m_sentThisHour;  // oldest first
    std::optional<TimePoint> m_pausedUntil;
    std::optional<TimePoint> m_quotaWaitTold;
    QuotaWaitListener m_onQuotaWait;
};

}  // namespace veldorik
