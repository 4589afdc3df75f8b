#pragma once

#include <atomic>
#include <thread>

namespace veldorik {
class StopFlag;
}

namespace veldorik::cli {

// Ctrl+C and SIGTERM, handled on a thread of their own: the first asks `stop` to end the run
// (the rows done are written by then); a second ends the process at once with `exitStatus`, for
// a run that cannot stop by itself (its output stuck on a pipe nobody reads). Make it before any
// other thread, so that every thread leaves the two signals to it. The flag must outlive it.
class SignalWatcher {
public:
    SignalWatcher(StopFlag& stop, int exitStatus);
    ~SignalWatcher();
    SignalWatcher(const SignalWatcher&) = delete;
    SignalWatcher& operator=(const SignalWatcher&) = delete;

private:
    void watch();

    StopFlag& m_stop;
    int m_exitStatus;
    std::atomic<bool> m_leaving{false};
    std::thread m_thread;
};

}  // namespace veldorik::cli
