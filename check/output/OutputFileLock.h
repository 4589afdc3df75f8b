#pragma once

#include <sys/types.h>

#include <string>

namespace veldorik {

// One run per output, whatever name it is given: a run that writes FILE holds an flock on FILE
// itself (opened without emptying it), so that a symbolic or a hard link to FILE is the same
// output and the same lock. Beside the file's resolved path, RESOLVED.lock holds the holder's
// process id for the message of a run refused; it goes with the lock. A lock on a file that no
// process holds any more (its run crashed) is simply taken. Move-only.
class OutputFileLock {
public:
    enum class State {
        Held,     // this run holds the lock
        Taken,    // another process holds it: `holder` says which (0: it has not said yet)
        Failed,   // the output could not be opened or locked: `error` says why
        NotAFile  // the output is a device or a pipe: written in place, never locked
    };

    // Takes the lock of `output`, at once or not at all; makes the file when it is not there.
    explicit OutputFileLock(const std::string& output);
    ~OutputFileLock();
    OutputFileLock(OutputFileLock&& other) noexcept;
    OutputFileLock& operator=(OutputFileLock&& other) noexcept;
    OutputFileLock(const OutputFileLock&) = delete;
    OutputFileLock& operator=(const OutputFileLock&) = delete;

    State state() const { return m_state; }
    pid_t holder() const { return m_holder; }
    const std::string& error() const { return m_error; }
    // RESOLVED.lock, where the holder's process id is kept.
    const std::string& pidPath() const { return m_pidPath; }

    // The run begins writing the output: a lock let go from now on leaves the file it made.
    // Until then, the file the lock made for the run goes with the lock.
    void keep() { m_keep = true; }
    // Lets the lock go (as the end of its owner does).
    void release();

private:
    std::string m_output;
    std::string m_pidPath;
    int m_fd = -1;
    State m_state = State::Failed;
    pid_t m_holder = 0;
    std::string m_error;
    bool m_made = false;  // the file was not there before the lock
    bool m_keep = false;
};

}  // namespace veldorik
