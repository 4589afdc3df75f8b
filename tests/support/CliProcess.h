#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace veldorik::test {

// How long a wait for a child's end lasts by default: far beyond any run of the tests, so it
// catches a hang and never times a healthy run, sanitizers and all.
inline constexpr std::chrono::seconds kChildPatience{180};

// How a child process is started. Each standard stream is the test's own unless it goes to a
// file opened for the child, to a descriptor of the test's, or (output only) to a pipe that the
// test reads through the Process.
struct Launch {
    std::vector<std::string> args;  // args[0]: a path, or a name looked up in PATH
    std::string inFile, outFile, errFile;  // output files are created or emptied
    int outFd = -1, errFd = -1;
    bool outPipe = false;
    // The child's whole environment; the test's own when not given.
    std::optional<std::vector<std::string>> env;
    bool sigpipeIgnored = false;  // as a parent that ignores SIGPIPE hands it down
};

// A child process of a test. One dropped while it still runs is killed and reaped, so that a
// test that fails half way leaves nothing running behind it.
struct Process {
    pid_t pid = -1;
    std::string name;      // what messages call it
    long maxRssKb = 0;     // the peak resident size, once waited for
    bool exited = false;   // ended by exit(), not by a signal, once waited for
    std::function<void()> onExit;  // called once it has exited, when waited for

    Process() = default;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    ~Process();

    // Waits for the end for at most `limit`: the exit status, or 128 + the signal. A process
    // still running then is killed, the test fails saying what it waited for, and -1 returned.
    int wait(std::chrono::milliseconds limit = kChildPatience);

    // With Launch::outPipe: the next line of the child's output without its end, or nullopt
    // once the output has ended or `limit` has passed (the test then fails saying so).
    std::optional<std::string> readLine(std::chrono::milliseconds limit);
    int outputFd() const { return m_out; }  // the test's end of the pipe
    void closeOutput();  // as a reader that goes away

private:
    friend Process launch(const Launch& how);
    int finished(int status, long maxRss);
    int m_out = -1;
    std::string m_buffered;
};

Process launch(const Launch& how);

// A copy of the test's process that runs `body` and exits with what it returns: for what must
// happen in a process of its own (its own mount namespace, say).
Process forkRunning(const std::function<int()>& body, std::string name);

// Reads `fd` to its end (or, for a terminal's master side, until the other side is gone) for at
// most `limit`, appending to `out`.
::testing::AssertionResult readToEnd(int fd, std::string& out, std::chrono::milliseconds limit,
                                     std::string_view what);

// veldorik-check (the program in VELDORIK_CHECK_BIN) with `input` on its standard input from the
// file "stdin" of `dir` (or from Launch::inFile when `how` names one: a device, say), and its
// output and error on the files "stdout" and "stderr" there unless `how` sends them elsewhere.
// Its environment is the test's without the variables the checker reads, XDG_DATA_HOME set to
// the folder "data" of `dir` (so that the history of checks is the test's own), then `extraEnv`
// ("NAME=value"); the locale is LC_ALL=C.UTF-8 (the checker in English) unless `extraEnv` names
// one (LANG, LC_ALL, LC_MESSAGES).
Process startCli(const TempDir& dir, std::vector<std::string> args, Launch how = {},
                 const std::string& input = {}, const std::vector<std::string>& extraEnv = {});
inline Process startCli(const TempDir& dir, std::vector<std::string> args,
                        const std::string& input, const std::vector<std::string>& extraEnv = {}) {
    return startCli(dir, std::move(args), Launch{}, input, extraEnv);
}
// A look at what a checker that ended wrote on standard error (`said`), given the environment it
// ran in: set by a test program that has one (SpeechAudit.cpp), taken by every later startCli()
// whose standard error goes to a file.
using CliErrorAudit = void (*)(const std::string& said, const std::vector<std::string>& env);
void setCliErrorAudit(CliErrorAudit audit);

inline int runCli(const TempDir& dir, std::vector<std::string> args, const std::string& input = {},
                  const std::vector<std::string>& extraEnv = {}) {
    return startCli(dir, std::move(args), Launch{}, input, extraEnv).wait();
}

}  // namespace veldorik::test
