/*
 * Starts child processes for tests and collects their output, exit status and peak memory under
 * deadlines. startCli() prepares the checker's files, arguments and environment and passes them to
 * launch(), which spawns the child and returns a Process owning its pid and, if asked for, the
 * read end of its output pipe. wait() reaps the child and passes its status to finished(), which
 * runs the exit hook; a Process destroyed earlier kills and reaps its child. A pid of -1 means
 * there is nothing left to signal or reap, so each path that reaps a child resets it.
 */
#include "CliProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

extern char** environ;

namespace veldorik::test {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll() takes a negative timeout as "wait forever". Fractions are cut
// off: with 0.9 ms left the result is 0, and poll() only looks without waiting.
int remainingMs(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Waits until `fd` has something to read (or its end) before `deadline`.
bool readable(int fd, Clock::time_point deadline) {
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        // The timeout is worked out anew on each turn, so a run of interrupting signals can't
        // stretch the wait past the deadline.
        const int n = ::poll(&p, 1, remainingMs(deadline));
        if (n > 0) return true;
        if (n == 0) return false;
        if (errno != EINTR) return true;  // the read that follows reports it
    }
}

// The result points into `strings`, which must outlive it and stay unchanged. The closing null is
// how exec finds the end of argv and envp.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> out;
    for (std::string& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

}  // namespace

Process::Process(Process&& other) noexcept { *this = std::move(other); }

// Swapping hands this object's former child to `other`, whose destructor then kills and reaps it.
// In the move constructor this side starts with pid -1 and m_out -1, so `other` is left owning
// nothing.
Process& Process::operator=(Process&& other) noexcept {
    if (this != &other) {
        std::swap(pid, other.pid);
        std::swap(name, other.name);
        std::swap(maxRssKb, other.maxRssKb);
        std::swap(exited, other.exited);
        std::swap(m_out, other.m_out);
        std::swap(m_buffered, other.m_buffered);
        std::swap(onExit, other.onExit);
    }
    return *this;
}

Process::~Process() {
    // The guard matters: kill() with pid -1 would signal every process the test is allowed to
    // reach.
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    closeOutput();
}

int Process::finished(int status, long maxRss) {
    // The child is already reaped and its pid may be reused, so it is forgotten before the hook
    // runs.
    pid = -1;
    maxRssKb = maxRss;
    exited = WIFEXITED(status);
    // The hook is emptied before it is called, so it runs at most once. A child ended by a signal
    // doesn't run it.
    if (exited && onExit) std::exchange(onExit, nullptr)();
    // As a shell reports it: exit(3) gives 3, death by SIGKILL (9) gives 137.
    return exited ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

int Process::wait(std::chrono::milliseconds limit) {
    if (pid <= 0) {
        ADD_FAILURE() << "waited for " << name << ", which is not running";
        return -1;
    }
    int status = 0;
    rusage usage{};
    // With WNOHANG, wait4() returns 0 while the child runs and its pid once it has been reaped,
    // filling in the status and resource usage in the same call.
    const auto ended = waitUntil([&] { return ::wait4(pid, &status, WNOHANG, &usage) == pid; },
                                 limit, name + " to end");
    if (ended) return finished(status, usage.ru_maxrss);
    ADD_FAILURE() << ended.message() << "; killed it";
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    // A killed child bypasses finished(): `exited` and maxRssKb keep their values and onExit isn't
    // called.
    pid = -1;
    return -1;
}

std::optional<std::string> Process::readLine(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        // One read may bring several lines, so the buffer is served first. After reading
        // "a\nb\nc", two calls return "a" and "b", while "c" waits for its newline.
        const std::size_t end = m_buffered.find('\n');
        if (end != std::string::npos) {
            std::string line = m_buffered.substr(0, end);
            m_buffered.erase(0, end + 1);
            return line;
        }
        if (m_out < 0) return std::nullopt;
        if (!readable(m_out, deadline)) {
            ADD_FAILURE() << "waited " << limit.count() << " ms for a line of " << name
                          << "'s output, in vain";
            return std::nullopt;
        }
        char buf[4096];
        const ssize_t n = ::read(m_out, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        m_buffered.append(buf, static_cast<std::size_t>(n));
    }
}

void Process::closeOutput() {
    if (m_out >= 0) ::close(m_out);
    // Makes a second call, or the destructor after it, harmless: the descriptor number may belong
    // to something else by then.
    m_out = -1;
}

::testing::AssertionResult readToEnd(int fd, std::string& out, std::chrono::milliseconds limit,
                                     std::string_view what) {
    // One deadline covers the whole reading, so a writer that trickles output can't prolong it.
    // What was read before a timeout stays in `out`.
    const auto deadline = Clock::now() + limit;
    for (;;) {
        if (!readable(fd, deadline))
            return ::testing::AssertionFailure()
                   << "waited " << limit.count() << " ms for the end of " << what << ", in vain";
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // A terminal's master side reads EIO once nothing holds the other side open.
        if (n <= 0) return ::testing::AssertionSuccess();
        out.append(buf, static_cast<std::size_t>(n));
    }
}

Process launch(const Launch& how) {
    if (how.args.empty()) throw std::invalid_argument("launch: no program");
    // A copy, since argv needs writable strings and `how` is const.
    std::vector<std::string> args = how.args;
    std::vector<char*> argv = pointers(args);
    std::vector<std::string> env;
    std::vector<char*> envp;
    if (how.env) {
        env = *how.env;
        envp = pointers(env);
    }

    int pipeEnds[2] = {-1, -1};
    // O_CLOEXEC keeps both ends out of spawned programs; the dup2 onto descriptor 1 below clears
    // the flag for that copy alone.
    if (how.outPipe && ::pipe2(pipeEnds, O_CLOEXEC) != 0) throw std::runtime_error("launch: no pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!how.inFile.empty())
        posix_spawn_file_actions_addopen(&actions, 0, how.inFile.c_str(), O_RDONLY, 0);
    if (how.outPipe) {
        posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    } else if (how.outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, how.outFd, 1);
    } else if (!how.outFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, how.outFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    if (how.errFd >= 0) {
        // Actions run in the order added, so an errFd of 1 follows standard output to wherever it
        // was just sent.
        posix_spawn_file_actions_adddup2(&actions, how.errFd, 2);
    } else if (!how.errFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 2, how.errFile.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }

    // The child starts as from a shell: no signal blocked, SIGPIPE at its default unless the
    // test asks for it ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, pipeSignal;
    sigemptyset(&none);
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, how.sigpipeIgnored ? &none : &pipeSignal);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // A signal ignored in the parent stays ignored in the child: the way to hand SIGPIPE down.
    struct sigaction ignore {}, saved{};
    ignore.sa_handler = SIG_IGN;
    // The disposition belongs to the whole process, so it is changed only around the spawn and
    // restored right after.
    if (how.sigpipeIgnored) sigaction(SIGPIPE, &ignore, &saved);

    Process p;
    p.name = how.args[0];
    const int rc = posix_spawnp(&p.pid, argv[0], &actions, &attributes, argv.data(),
                                how.env ? envp.data() : environ);
    if (how.sigpipeIgnored) sigaction(SIGPIPE, &saved, nullptr);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write end, or reading the pipe would never reach the end.
    if (how.outPipe) {
        ::close(pipeEnds[1]);
        if (rc == 0) p.m_out = pipeEnds[0];
        else ::close(pipeEnds[0]);
    }
    if (rc != 0) {
        // The pid is unspecified after a failed spawn; resetting it keeps p's destructor from
        // signalling a stranger as the exception leaves.
        p.pid = -1;
        throw std::runtime_error("cannot start " + how.args[0] + ": " + std::strerror(rc));
    }
    return p;
}

Process forkRunning(const std::function<int()>& body, std::string name) {
    Process p;
    p.name = std::move(name);
    p.pid = ::fork();
    if (p.pid < 0) throw std::runtime_error("cannot fork for " + p.name);
    // _exit() skips atexit handlers and stdio flushing, so the copy doesn't repeat the test
    // program's own cleanup or buffered output.
    if (p.pid == 0) ::_exit(body());
    return p;
}

namespace {

// LANG, LANGUAGE and the LC_ variables: what the checker's language is taken from.
CliErrorAudit g_audit = nullptr;

bool localeVariable(const char* entry) {
    return std::strncmp(entry, "LANG=", 5) == 0 || std::strncmp(entry, "LANGUAGE=", 9) == 0 ||
           std::strncmp(entry, "LC_", 3) == 0;
}

}  // namespace

// startCli() reads the pointer when it starts a child, so a change doesn't affect those already
// started.
void setCliErrorAudit(CliErrorAudit audit) { g_audit = audit; }

Process startCli(const TempDir& dir, std::vector<std::string> args, Launch how,
                 const std::string& input, const std::vector<std::string>& extraEnv) {
    if (how.inFile.empty()) {
        writeFile(dir.file("stdin"), input);
        how.inFile = dir.file("stdin");
    }
    const char* bin = std::getenv("VELDORIK_CHECK_BIN");
    args.insert(args.begin(), bin ? bin : "veldorik-check");
    how.args = std::move(args);
    if (how.outFd < 0 && !how.outPipe) how.outFile = dir.file("stdout");
    if (how.errFd < 0) how.errFile = dir.file("stderr");

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "VELDORIK_API_KEY=", 17) != 0 &&
            std::strncmp(*e, "VELDORIK_IAM_TOKEN=", 19) != 0 &&
            std::strncmp(*e, "SSL_CERT_FILE=", 14) != 0 &&
            std::strncmp(*e, "XDG_DATA_HOME=", 14) != 0 && !localeVariable(*e))
            env.emplace_back(*e);
    // The history goes into the test's folder, never into the user's own.
    env.push_back("XDG_DATA_HOME=" + dir.file("data"));
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    // The checker speaks English unless the test names a locale.
    if (std::none_of(extraEnv.begin(), extraEnv.end(),
                     [](const std::string& e) { return localeVariable(e.c_str()); }))
        env.push_back("LC_ALL=C.UTF-8");
    how.env = std::move(env);
    Process p = launch(how);
    p.name = "veldorik-check";
    if (g_audit && !how.errFile.empty())
        p.onExit = [audit = g_audit, file = how.errFile, env = *how.env] {
            audit(readFile(file), env);
        };
    return p;
}

}  // namespace veldorik::test
