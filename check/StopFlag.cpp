/*
 * A stop request shared between threads: it ends sleeps through the condition variable and other
 * waits through an optional waker.
 */
#include "StopFlag.h"

namespace veldorik {

void StopFlag::request() {
    std::function<void()> waker;
    {
        std::lock_guard lock(m_mutex);
        m_stopped = true;
        waker = m_waker;
    }
    m_cv.notify_all();
    // Called on a copy after the lock is released, so the waker may use this flag without
    // deadlock.
    if (waker) waker();
}

void StopFlag::reset() {
    std::lock_guard lock(m_mutex);
    m_stopped = false;
}

bool StopFlag::sleepFor(std::chrono::milliseconds duration) {
    std::unique_lock lock(m_mutex);
    // Returns at once if already stopped.
    return m_cv.wait_for(lock, duration, [this] { return m_stopped.load(); });
}

void StopFlag::setWaker(std::function<void()> waker) {
    std::lock_guard lock(m_mutex);
    m_waker = std::move(waker);
}

}  // namespace veldorik
