#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace veldorik {

// Asks a run to end at once, from any thread: it wakes a pause in progress and, through the
// wakers that the clients register for their requests, every request in progress.
class StopFlag {
public:
    // Keeps one waker on the flag until it is destroyed or reset. Once that has returned, the
    // waker is not running and is never called again, so whatever it wakes may go away.
    class Registration {
    public:
        Registration() = default;
        ~Registration() { reset(); }
        Registration(Registration&& other) noexcept
            : m_flag(std::exchange(other.m_flag, nullptr)), m_token(other.m_token) {}
        Registration& operator=(Registration&& other) noexcept;
        Registration(const Registration&) = delete;
        Registration& operator=(const Registration&) = delete;

        void reset();

    private:
        friend class StopFlag;
        Registration(const StopFlag* flag, std::uint64_t token) : m_flag(flag), m_token(token) {}

        const StopFlag* m_flag = nullptr;
        std::uint64_t m_token = 0;
    };

    void request();
    void reset();
    bool requested() const { return m_stopped.load(); }

    // Sleeps for `duration` or until a stop is requested; true when stopped.
    bool sleepFor(std::chrono::milliseconds duration);

    // Adds a waker, called from the requesting thread at every request() under the flag's lock:
    // it must be quick and must not use the flag. Listening changes nothing in the flag, hence
    // const: a client that may only read the flag still wants to be woken by it.
    [[nodiscard]] Registration addWaker(std::function<void()> waker) const;

private:
    void removeWaker(std::uint64_t token) const;

    std::atomic<bool> m_stopped{false};
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    mutable std::vector<std::pair<std::uint64_t, std::function<void()>>> m_wakers;
    mutable std::uint64_t m_lastToken = 0;
};

}  // namespace veldorik
