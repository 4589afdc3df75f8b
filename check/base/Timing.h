#pragma once

#include <chrono>
#include <cstdint>

namespace veldorik {

class StopFlag;

// Waits that a stop can cut short: the pause after a row, the rate limit's spacing, a retry's
// back-off. Tests put in one that only counts.
class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Sleeps `ms` milliseconds; false when the pause was cut short by a stop.
    virtual bool sleep(std::uint32_t ms) = 0;
};

// Sleeps on a StopFlag, so that a stop ends the pause at once.
class StopFlagSleeper final : public Sleeper {
public:
    explicit StopFlagSleeper(StopFlag& stop) : m_stop(stop) {}
    bool sleep(std::uint32_t ms) override;

private:
    StopFlag& m_stop;
};

// Time as the rate limit sees it; tests put in one they move by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() const = 0;
    // The time of day, for telling people when a long wait ends.
    virtual std::chrono::system_clock::time_point wallNow() const {
        return std::chrono::system_clock::now();
    }
};

class SteadyClock final : public Clock {
public:
    std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::now();
    }
};

}  // namespace veldorik
