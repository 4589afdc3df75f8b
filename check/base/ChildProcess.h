#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace veldorik {

// A limit the child takes before it becomes the program: a resource of setrlimit and its value.
struct ChildLimit {
    int resource;
    rlimit value;
};

// What came of one exchange with a child.
enum class ChildTurn {
    Frame,      // a whole frame came back (ChildExchange::frame)
    Ended,      // it ended before its frame was whole (ChildExchange::status tells how)
    Malformed,  // it told something that is no frame, or answered before it was told all
    TooLong,    // its frame is longer than allowed
    TimedOut,   // the deadline passed first
    Stopped,    // the stop callback said so
    Failed,     // waiting on it failed
};

struct ChildExchange {
    ChildTurn turn = ChildTurn::Failed;
    std::string_view frame;  // for Frame: good until the next exchange
    int status = 0;          // for Ended: its wait status
};

// A program run as a child of this process, with limits, spoken to in frames, and killed and
// reaped when it goes. Each frame on both pipes is "<length>\n<bytes>", the length in decimal
// bytes. Started with fork and exec: between them, the child leaves the terminal's process group
// (Ctrl+C is the parent's to handle), keeps no descriptor but its pipes and /dev/null (its
// standard error), takes its limits and becomes the program. One thread uses it at a time.
class ChildProcess {
public:
    // nullptr when the program cannot be started (not there, not executable, no descriptors).
    static std::unique_ptr<ChildProcess> spawn(const std::vector<std::string>& argv,
                                               const std::vector<ChildLimit>& limits);
    ~ChildProcess();  // killed and reaped, should it still run
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Sends `frames`, each framed, and waits for one frame back, at most `maxFrame` bytes long,
    // until `deadline`. `wake`, when not -1, is a descriptor that becomes readable when
    // `stopped` should be asked again; `stopped` is asked before each wait. Whatever the child
    // told beyond the frame is kept for the next exchange. After any turn but Frame the child
    // is of no more use: its owner drops it.
    ChildExchange exchange(std::initializer_list<std::string_view> frames,
                           std::chrono::steady_clock::time_point deadline, std::size_t maxFrame,
                           int wake, const std::function<bool()>& stopped);

    // Its process id, which is also its process group's (it leads a group of its own); -1 once
    // it is reaped.
    pid_t pid() const { return m_pid; }
    // Ends at once every process of its group: it and what it started, should they still run.
    void killGroup();

private:
    ChildProcess() = default;
    void reap(int& status);
    ChildExchange answersEnded();
    void dropTaken();
    bool send(const std::vector<std::string_view>& parts);

    pid_t m_pid = -1;   // until it is reaped
    int m_in = -1;      // its standard input
    int m_out = -1;     // its standard output
    int m_exited = -1;  // readable once it has ended
    // What it has told beyond the frames taken: the first `m_held` bytes, read in place (the
    // rest is room kept for the next frame); the first `m_taken` are the frame given out last.
    std::string m_told;
    std::size_t m_held = 0;
    std::size_t m_taken = 0;
    std::size_t m_part = 0, m_sent = 0;  // what of the parts being sent has gone
};

}  // namespace veldorik
