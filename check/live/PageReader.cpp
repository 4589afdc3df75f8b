#include "live/PageReader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <utility>
#include <vector>

#include "base/StopFlag.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELDORIK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define VELDORIK_SANITIZED 1
#endif
#endif

namespace veldorik {
namespace {

#ifdef VELDORIK_SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// A descriptor of ours, closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() { reset(); }
    Fd(Fd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    int get() const { return m_fd; }
    bool valid() const { return m_fd >= 0; }
    void reset() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// A descriptor above the standard three, so that putting the child's pipes in their places
// cannot overwrite one with another.
Fd aboveStandard(int fd) {
    if (fd < 0 || fd > 2) return Fd(fd);
    Fd moved(::fcntl(fd, F_DUPFD_CLOEXEC, 3));
    ::close(fd);
    return moved;
}

std::string failure(const std::string& why) { return "страница не разобрана: " + why; }

std::string timeFailure(std::chrono::seconds budget) {
    return failure("разбор занял больше " + std::to_string(budget.count()) + " с");
}

double cpuSeconds(const rusage& usage) {
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// What the child does between fork and exec: only calls safe in a copy of a process with
// threads. It leaves the terminal's process group (Ctrl+C is the parent's to handle), keeps
// no descriptor but its pipes and /dev/null, takes its limits and becomes the reader.
struct ChildPlan {
    int in, out, null;
    char* const* argv;
    std::vector<std::pair<int, rlimit>> limits;
};

[[noreturn]] void becomeReader(const ChildPlan& plan) {
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::dup2(plan.in, 0) < 0 || ::dup2(plan.out, 1) < 0 || ::dup2(plan.null, 2) < 0) ::_exit(127);
    ::close_range(3, ~0U, 0);
    for (const auto& [resource, limit] : plan.limits)
        if (::setrlimit(resource, &limit) != 0) ::_exit(127);
    ::execve(plan.argv[0], plan.argv, environ);
    ::_exit(127);
}

// The child until it is reaped: killed and reaped when it is let go any earlier.
class Child {
public:
    explicit Child(pid_t pid) : m_pid(pid) {}
    ~Child() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            reap();
        }
    }
    Child(Child&& other) noexcept : m_pid(std::exchange(other.m_pid, -1)) {}
    Child& operator=(Child&&) = delete;

    void kill() { ::kill(m_pid, SIGKILL); }
    // Waits for its end: its status and the CPU time it used.
    std::pair<int, double> reap() {
        int status = 0;
        rusage usage{};
        while (::wait4(m_pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return {status, cpuSeconds(usage)};
    }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid;
};

}  // namespace

std::string pageReaderProgram() {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path installed =
            (self.parent_path() / VELDORIK_PAGE_READER_INSTALLED).lexically_normal();
        if (::access(installed.c_str(), X_OK) == 0) return installed.string();
    }
    if (::access(VELDORIK_PAGE_READER_BUILT, X_OK) == 0) return VELDORIK_PAGE_READER_BUILT;
    return {};
}

// The reader program while it runs. Dropped, it is killed and reaped.
struct PageReader::Process {
    Child child;
    Fd pages;    // its standard input
    Fd answers;  // its standard output
    Fd exited;   // readable once it has ended
    // What it has told beyond the answers taken: the first `held` bytes, read in place (the
    // rest is room kept for the next answer).
    std::string told;
    std::size_t held = 0;
};

PageReader::PageReader(ReaderSettings settings, const StopFlag* stop)
    : m_settings(std::move(settings)), m_stop(stop) {}

PageReader::~PageReader() = default;

namespace {

std::string notStarted() {
    return failure("программа разбора " + std::string(kPageReaderName) + " не запускается");
}

// Why the reader ended, from its status.
std::string endedText(int status) {
    if (WIFSIGNALED(status)) {
        return WTERMSIG(status) == SIGXCPU
                   ? std::string()  // its CPU time: the caller tells the budget
                   : failure("разборщик упал (сигнал " + std::to_string(WTERMSIG(status)) + ")");
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == kReaderOutOfMemory) return failure("разборщику не хватило памяти");
    if (code == 127) return notStarted();
    if (code == 0) return failure("разборщик ответил не по форме");
    return failure("разборщик завершился с кодом " + std::to_string(code));
}

// How long a reader whose answers have ended may take to end itself (it closes them in its
// exit, a moment before its end is seen).
constexpr int kEndAfterOutputMs = 200;

// The reader's answers have ended: why, from its end, or, should it live on without them,
// ended here. Empty for its CPU time.
std::string answersEnded(Child& child, int exited) {
    pollfd end = {exited, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&end, 1, kEndAfterOutputMs)) < 0 && errno == EINTR) {
    }
    if (ready > 0) return endedText(child.reap().first);
    child.kill();
    child.reap();
    return failure("разборщик ответил не по форме");
}

// The length in front of an answer: its decimal digits up to the line's end. 0 and `complete`
// false while the line has not all come; nullopt when it is no such line.
std::optional<std::size_t> answerLength(std::string_view told, bool& complete) {
    complete = false;
    const std::size_t end = told.find('\n');
    if (end == std::string_view::npos) {
        if (told.size() > 20 || told.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        return 0;
    }
    std::size_t length = 0;
    const auto [stop, error] = std::from_chars(told.data(), told.data() + end, length);
    if (end == 0 || error != std::errc() || stop != told.data() + end) return std::nullopt;
    complete = true;
    return length;
}

// Room kept for the reader's answers between pages, at most; a longer answer's is given back.
constexpr std::size_t kKeptRoom = std::size_t{4} << 20;
// What is read at a time while the length of the answer is not known.
constexpr std::size_t kReadAhead = std::size_t{1} << 16;

}  // namespace

PageRead PageReader::read(std::string_view html, std::string_view pageUrl) {
    const auto fail = [&](std::string error) {
        m_process.reset();
        PageRead failed;
        failed.error = std::move(error);
        return failed;
    };
    const auto stopped = [&] {
        m_process.reset();
        PageRead ended;
        ended.stopped = true;
        return ended;
    };
    if (m_stop && m_stop->requested()) return stopped();
    if (!m_process) {
        m_process = start();
        if (!m_process) return fail(notStarted());
    }
    Process& process = *m_process;
    const std::string head = std::to_string(pageUrl.size()) + "\n" + std::string(pageUrl) +
                             std::to_string(html.size()) + "\n";
    const std::string_view parts[] = {head, html};
    std::size_t part = 0, sent = 0;  // what of the parts has gone

    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail(notStarted());
    const Fd wakeIn(wake[0]), wakeOut(wake[1]);
    StopFlag::Registration woken;
    if (m_stop)
        woken = m_stop->addWaker([fd = wakeOut.get()] {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
        });

    // The CPU limit ends a reader that works too long; this ends one that waits too long.
    const auto deadline =
        std::chrono::steady_clock::now() + 4 * m_settings.cpuBudget + std::chrono::seconds(10);
    std::string& told = process.told;
    for (;;) {
        if (m_stop && m_stop->requested()) return stopped();
        const std::string_view held(told.data(), process.held);
        bool counted = false;
        const std::optional<std::size_t> length = answerLength(held, counted);
        if (!length) return fail(failure("разборщик ответил не по форме"));
        if (*length > m_settings.maxAnswerBytes)
            return fail(failure("разборщик ответил больше " +
                                std::to_string(m_settings.maxAnswerBytes >> 20) + " МБ"));
        const std::size_t begins = counted ? held.find('\n') + 1 : 0;
        if (counted && held.size() - begins >= *length) {
            std::optional<PageReading> reading = readingFromAnswer(held.substr(begins, *length));
            if (!reading || part < std::size(parts))
                return fail(failure("разборщик ответил не по форме"));
            resolveReading(*reading, pageUrl);
            process.held -= begins + *length;
            std::memmove(told.data(), told.data() + begins + *length, process.held);
            if (told.size() > kKeptRoom && process.held <= kKeptRoom) {
                told.resize(kKeptRoom);
                told.shrink_to_fit();
            }
            PageRead read;
            read.reading = std::move(reading);
            return read;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return fail(timeFailure(m_settings.cpuBudget));

        pollfd fds[4] = {{wakeIn.get(), POLLIN, 0},
                         {process.exited.get(), POLLIN, 0},
                         {process.answers.get(), POLLIN, 0},
                         {process.pages.get(), POLLOUT, 0}};
        const nfds_t count = part < std::size(parts) ? 4 : 3;
        if (::poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) {
            if (errno == EINTR) continue;
            return fail(notStarted());
        }
        if (fds[2].revents) {
            // Read in place: the whole answer once its length is known.
            const std::size_t room =
                std::max(counted ? begins + *length : 0, process.held + kReadAhead);
            if (told.size() < room) told.resize(room);
            const ssize_t n =
                ::read(process.answers.get(), told.data() + process.held, told.size() - process.held);
            if (n > 0) {
                process.held += static_cast<std::size_t>(n);
                continue;  // an answer may be whole now
            }
            if (n == 0) {  // no more answers: this page gets none
                const std::string why = answersEnded(process.child, process.exited.get());
                return fail(why.empty() ? timeFailure(m_settings.cpuBudget) : why);
            }
        }
        if (fds[1].revents) {
            // Ended: whatever it said before is not taken; why it ended is the failure.
            const int status = process.child.reap().first;
            const std::string why = endedText(status);
            return fail(why.empty() ? timeFailure(m_settings.cpuBudget) : why);
        }
        if (count == 4 && fds[3].revents) {
            // What is left of the parts, in one call.
            iovec rest[std::size(parts)];
            std::size_t pieces = 0;
            for (std::size_t p = part; p < std::size(parts); ++p) {
                const std::string_view piece = parts[p].substr(p == part ? sent : 0);
                rest[pieces++] = {const_cast<char*>(piece.data()), piece.size()};
            }
            msghdr message{};
            message.msg_iov = rest;
            message.msg_iovlen = pieces;
            const ssize_t n =
                ::sendmsg(process.pages.get(), &message, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += static_cast<std::size_t>(n);
            // A reader that takes no more has ended, or soon will: its end tells why.
            if (n < 0 && errno != EAGAIN && errno != EINTR) part = std::size(parts);
            while (part < std::size(parts) && sent >= parts[part].size()) {
                sent -= parts[part].size();
                ++part;
            }
        }
    }
}

std::unique_ptr<PageReader::Process> PageReader::start() const {
    if (m_settings.program.empty() || ::access(m_settings.program.c_str(), X_OK) != 0)
        return nullptr;
    int toChild[2];
    int fromChild[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toChild) != 0) return nullptr;
    Fd pages = aboveStandard(toChild[0]), pageIn = aboveStandard(toChild[1]);
    if (::pipe2(fromChild, O_CLOEXEC) != 0) return nullptr;
    Fd answers = aboveStandard(fromChild[0]), answerOut = aboveStandard(fromChild[1]);
    const Fd null = aboveStandard(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!pages.valid() || !pageIn.valid() || !answers.valid() || !answerOut.valid() ||
        !null.valid())
        return nullptr;

    std::string program = m_settings.program;
    std::string budget = std::to_string(m_settings.cpuBudget.count());
    char* const argv[] = {program.data(), budget.data(), nullptr};
    ChildPlan plan{pageIn.get(), answerOut.get(), null.get(), argv, {}};
    // The first page's CPU time; the reader gives each later one as much again.
    const auto cpu = static_cast<rlim_t>(m_settings.cpuBudget.count());
    plan.limits.push_back({RLIMIT_CPU, {cpu, RLIM_INFINITY}});
    plan.limits.push_back({RLIMIT_CORE, {0, 0}});
    if (m_settings.memoryBytes > 0 && !kSanitized)
        plan.limits.push_back({RLIMIT_AS, {m_settings.memoryBytes, m_settings.memoryBytes}});

    const pid_t pid = ::fork();
    if (pid == 0) becomeReader(plan);
    if (pid < 0) return nullptr;
    auto process = std::make_unique<Process>(Process{Child(pid), std::move(pages),
                                                     std::move(answers), Fd(), {}, 0});
    process->exited = Fd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!process->exited.valid()) return nullptr;
    ::fcntl(process->answers.get(), F_SETFL, O_NONBLOCK);
    // Room for a page's whole answer, and for much of a page, at a time: fewer turns between
    // the two processes (what the system allows; the defaults otherwise).
    ::fcntl(process->answers.get(), F_SETPIPE_SZ, 1 << 20);
    const int room = 1 << 20;
    ::setsockopt(process->pages.get(), SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    return process;
}

}  // namespace veldorik
