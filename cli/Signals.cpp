#include "Signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include "base/StopFlag.h"

namespace veldorik::cli {
namespace {

sigset_t watchedSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

}  // namespace

SignalWatcher::SignalWatcher(StopFlag& stop, int exitStatus)
    : m_stop(stop), m_exitStatus(exitStatus) {
    const sigset_t set = watchedSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_thread = std::thread([this] { watch(); });
}

SignalWatcher::~SignalWatcher() {
    // The watcher wakes on a signal sent to it alone, sees that the program is leaving, and
    // returns without touching the flag; joined, it cannot outlive it. A signal from outside
    // arriving now has the same effect. The two stay blocked, so the process ends as main says.
    m_leaving = true;
    // NOLINTNEXTLINE(bugprone-bad-signal-to-kill-thread): blocked everywhere, it only wakes sigwait
    pthread_kill(m_thread.native_handle(), SIGTERM);
    m_thread.join();
}

void SignalWatcher::watch() {
    const sigset_t set = watchedSignals();
    bool first = true;
    for (;;) {
        int received = 0;
        if (sigwait(&set, &received) != 0) continue;
        if (m_leaving) return;
        if (!first) _exit(m_exitStatus);
        first = false;
        m_stop.request();
    }
}

}  // namespace veldorik::cli
