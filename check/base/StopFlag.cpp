/*
 * Lets one thread stop others, whether they sleep on the flag or block elsewhere and need a waker
 * to rouse them. m_mutex guards the waker list and orders each change of m_stopped against the
 * sleepers' checks.
 */
#include "base/StopFlag.h"

#include <algorithm>

#include "base/Timing.h"

namespace veldorik {

StopFlag::Registration& StopFlag::Registration::operator=(Registration&& other) noexcept {
    if (this != &other) {
        reset();
        // Emptying `other` leaves a single owner for the token, so the waker is not removed twice.
        m_flag = std::exchange(other.m_flag, nullptr);
        m_token = other.m_token;
    }
    return *this;
}

void StopFlag::Registration::reset() {
    if (m_flag) m_flag->removeWaker(m_token);
    m_flag = nullptr;
}

void StopFlag::request() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        // Called under the lock, so that no owner can remove its waker and free what the waker
        // touches while it runs.
        for (const auto& [token, waker] : m_wakers) waker();
    }
    m_cv.notify_all();
}

void StopFlag::reset() {
    std::lock_guard lock(m_mutex);
    m_stopped = false;
}

bool StopFlag::sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    // True means stopped, at once if the stop came earlier; StopFlagSleeper::sleep returns the
    // opposite.
    return m_cv.wait_for(lock, duration, [this] { return m_stopped.load(); });
}

StopFlag::Registration StopFlag::addWaker(std::function<void()> waker) const {
    std::lock_guard lock(m_mutex);
    m_wakers.emplace_back(++m_lastToken, std::move(waker));
    return Registration(this, m_lastToken);
}

void StopFlag::removeWaker(std::uint64_t token) const {
    std::lock_guard lock(m_mutex);
    std::erase_if(m_wakers, [token](const auto& w) { return w.first == token; });
}

bool StopFlagSleeper::sleep(std::uint32_t ms) {
    return !m_stop.sleepFor(std::chrono::milliseconds(ms));
}

}  // namespace veldorik
