#include "base/StopFlag.h"

#include "base/Timing.h"

namespace veldorik {

void StopFlag::request() {
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        // Called under the lock, so that the waker's owner cannot swap it out meanwhile.
        if (m_waker) m_waker();
    }
    m_cv.notify_all();
}

void StopFlag::reset() {
    std::lock_guard lock(m_mutex);
    m_stopped = false;
}

bool StopFlag::sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    return m_cv.wait_for(lock, duration, [this] { return m_stopped.load(); });
}

void StopFlag::setWaker(std::function<void()> waker) {
    std::lock_guard lock(m_mutex);
    m_waker = std::move(waker);
}

bool StopFlagSleeper::sleep(std::uint32_t ms) {
    return !m_stop.sleepFor(std::chrono::milliseconds(ms));
}

}  // namespace veldorik
