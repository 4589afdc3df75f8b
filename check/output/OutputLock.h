#pragma once

#include <sys/types.h>

#include <string>

namespace veldorik {

// One run per output: a run that writes FILE holds FILE.lock for its life (flock on it, the
// holder's process id written inside), and removes it at the end. A lock file that no process
// holds (its run crashed) is taken over. Move-only; the lock goes with its owner.
class OutputLock {
public:
    enum class State {
        Held,     // this run holds the lock
        Taken,    // another process holds it: `holder` says which (0: it has not said yet)
        Failed,   // the lock file could not be made or locked: `error` says why
        NotAFile  // the output is a device or a pipe, which no lock file stands for
    };

    // Takes the lock of `output`, at once or not at all.
    explicit OutputLock(const std::string& output);
    ~OutputLock();
    OutputLock(OutputLock&& other) noexcept;
    OutputLock& operator=(OutputLock&& other) noexcept;
    OutputLock(const OutputLock&) = delete;
    OutputLock& operator=(const OutputLock&) = delete;

    State state() const { return m_state; }
    pid_t holder() const { return m_holder; }
    const std::string& error() const { return m_error; }
    // FILE.lock.
    const std::string& path() const { return m_path; }

    // Removes the lock file and lets the lock go (as the end of its owner does).
    void release();

private:
    std::string m_path;
    int m_fd = -1;
    State m_state = State::Failed;
    pid_t m_holder = 0;
    std::string m_error;
};

}  // namespace veldorik
