#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace veldorik {

// Asks a run to end at once, from any thread: it wakes a pause in progress and, through the
// waker that the HTTP client installs, a request in progress.
class StopFlag {
public:
    void request();
    void reset();
    bool requested() const { return m_stopped.load(); }

    // Sleeps for `duration` or until a stop is requested; true when stopped.
    bool sleepFor(std::chrono::milliseconds duration);

    // Called from the requesting thread at every request(), under the flag's lock: it must be
    // quick and must not use the flag. Empty to remove.
    void setWaker(std::function<void()> waker);

private:
    std::atomic<bool> m_stopped{false};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::function<void()> m_waker;
};

}  // namespace veldorik
