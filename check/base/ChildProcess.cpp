#include "base/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>
#include <utility>

extern char** environ;

namespace veldorik {
namespace {

// A descriptor above the standard three, so that putting the child's pipes in their places
// cannot overwrite one with another.
int aboveStandard(int fd) {
    if (fd < 0 || fd > 2) return fd;
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
    ::close(fd);
    return moved;
}

void closeFd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Descriptors closed when they go, unless taken.
struct Fds {
    int fd[5] = {-1, -1, -1, -1, -1};
    ~Fds() {
        for (int& each : fd) closeFd(each);
    }
    bool valid() const {
        return std::all_of(std::begin(fd), std::end(fd), [](int each) { return each >= 0; });
    }
};

// What the child does between fork and exec: only calls safe in a copy of a process with
// threads.
struct ChildPlan {
    int in, out, null;
    char* const* argv;
    const std::vector<ChildLimit>* limits;
};

[[noreturn]] void becomeProgram(const ChildPlan& plan) {
    ::setpgid(0, 0);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (::dup2(plan.in, 0) < 0 || ::dup2(plan.out, 1) < 0 || ::dup2(plan.null, 2) < 0) ::_exit(127);
    ::close_range(3, ~0U, 0);
    for (const ChildLimit& limit : *plan.limits)
        if (::setrlimit(limit.resource, &limit.value) != 0) ::_exit(127);
    ::execve(plan.argv[0], plan.argv, environ);
    ::_exit(127);
}

// The length in front of a frame: its decimal digits up to the line's end. 0 and `complete`
// false while the line has not all come; nullopt when it is no such line.
std::optional<std::size_t> frameLength(std::string_view told, bool& complete) {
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

// Room kept for the child's frames between exchanges, at most; a longer frame's is given back.
constexpr std::size_t kKeptRoom = std::size_t{4} << 20;
// What is read at a time while the length of the frame is not known.
constexpr std::size_t kReadAhead = std::size_t{1} << 16;
// How long a child whose output has ended may take to end itself (it closes it in its exit, a
// moment before its end is seen).
constexpr int kEndAfterOutputMs = 200;

}  // namespace

std::unique_ptr<ChildProcess> ChildProcess::spawn(const std::vector<std::string>& argv,
                                                  const std::vector<ChildLimit>& limits) {
    if (argv.empty() || ::access(argv[0].c_str(), X_OK) != 0) return nullptr;
    Fds fds;  // ours to the child's input, its input, ours from its output, its output, null
    int toChild[2];
    int fromChild[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toChild) != 0) return nullptr;
    fds.fd[0] = aboveStandard(toChild[0]);
    fds.fd[1] = aboveStandard(toChild[1]);
    if (::pipe2(fromChild, O_CLOEXEC) != 0) return nullptr;
    fds.fd[2] = aboveStandard(fromChild[0]);
    fds.fd[3] = aboveStandard(fromChild[1]);
    fds.fd[4] = aboveStandard(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!fds.valid()) return nullptr;

    std::vector<std::string> words = argv;
    std::vector<char*> pointers;
    pointers.reserve(words.size() + 1);
    for (std::string& word : words) pointers.push_back(word.data());
    pointers.push_back(nullptr);
    const ChildPlan plan{fds.fd[1], fds.fd[3], fds.fd[4], pointers.data(), &limits};
    const pid_t pid = ::fork();
    if (pid == 0) becomeProgram(plan);
    if (pid < 0) return nullptr;
    std::unique_ptr<ChildProcess> child(new ChildProcess());
    child->m_pid = pid;
    child->m_in = std::exchange(fds.fd[0], -1);
    child->m_out = std::exchange(fds.fd[2], -1);
    child->m_exited = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (child->m_exited < 0) return nullptr;
    ::fcntl(child->m_out, F_SETFL, O_NONBLOCK);
    // Room for a whole frame, and for much of a large one, at a time: fewer turns between the
    // two processes (what the system allows; the defaults otherwise).
    ::fcntl(child->m_out, F_SETPIPE_SZ, 1 << 20);
    const int room = 1 << 20;
    ::setsockopt(child->m_in, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
    return child;
}

ChildProcess::~ChildProcess() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        int status = 0;
        reap(status);
    }
    closeFd(m_in);
    closeFd(m_out);
    closeFd(m_exited);
}

void ChildProcess::killGroup() {
    if (m_pid > 0) ::kill(-m_pid, SIGKILL);
}

void ChildProcess::reap(int& status) {
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_pid = -1;
}

// Its output has ended: how it ended, or, should it live on without it, ended here.
ChildExchange ChildProcess::answersEnded() {
    pollfd end = {m_exited, POLLIN, 0};
    int ready = 0;
    while ((ready = ::poll(&end, 1, kEndAfterOutputMs)) < 0 && errno == EINTR) {
    }
    ChildExchange out;
    if (ready > 0) {
        out.turn = ChildTurn::Ended;
        reap(out.status);
        return out;
    }
    ::kill(m_pid, SIGKILL);
    reap(out.status);
    out.turn = ChildTurn::Malformed;
    return out;
}

void ChildProcess::dropTaken() {
    if (m_taken == 0) return;
    m_held -= m_taken;
    std::memmove(m_told.data(), m_told.data() + m_taken, m_held);
    m_taken = 0;
    if (m_told.size() > kKeptRoom && m_held <= kKeptRoom) {
        m_told.resize(kKeptRoom);
        m_told.shrink_to_fit();
    }
}

// What is left of the parts, in one call; false when the child takes no more (it has ended,
// or soon will: its end tells why).
bool ChildProcess::send(const std::vector<std::string_view>& parts) {
    std::vector<iovec> rest;
    for (std::size_t p = m_part; p < parts.size(); ++p) {
        const std::string_view piece = parts[p].substr(p == m_part ? m_sent : 0);
        rest.push_back({const_cast<char*>(piece.data()), piece.size()});
    }
    msghdr message{};
    message.msg_iov = rest.data();
    message.msg_iovlen = rest.size();
    const ssize_t n = ::sendmsg(m_in, &message, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) m_sent += static_cast<std::size_t>(n);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    while (m_part < parts.size() && m_sent >= parts[m_part].size()) {
        m_sent -= parts[m_part].size();
        ++m_part;
    }
    return true;
}

ChildExchange ChildProcess::exchange(std::initializer_list<std::string_view> frames,
                                     std::chrono::steady_clock::time_point deadline,
                                     std::size_t maxFrame, int wake,
                                     const std::function<bool()>& stopped) {
    dropTaken();
    std::vector<std::string> heads;
    for (const std::string_view frame : frames)
        heads.push_back(std::to_string(frame.size()) + "\n");
    std::vector<std::string_view> parts;
    std::size_t index = 0;
    for (const std::string_view frame : frames) {
        parts.push_back(heads[index++]);
        parts.push_back(frame);
    }
    m_part = m_sent = 0;
    for (;;) {
        if (stopped && stopped()) return {ChildTurn::Stopped, {}, 0};
        const std::string_view held(m_told.data(), m_held);
        bool counted = false;
        const std::optional<std::size_t> length = frameLength(held, counted);
        if (!length) return {ChildTurn::Malformed, {}, 0};
        if (*length > maxFrame) return {ChildTurn::TooLong, {}, 0};
        const std::size_t begins = counted ? held.find('\n') + 1 : 0;
        if (counted && held.size() - begins >= *length) {
            if (m_part < parts.size()) return {ChildTurn::Malformed, {}, 0};
            m_taken = begins + *length;
            return {ChildTurn::Frame, held.substr(begins, *length), 0};
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return {ChildTurn::TimedOut, {}, 0};

        pollfd fds[4] = {
            {wake, POLLIN, 0}, {m_exited, POLLIN, 0}, {m_out, POLLIN, 0}, {m_in, POLLOUT, 0}};
        const nfds_t count = m_part < parts.size() ? 4 : 3;
        if (::poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) {
            if (errno == EINTR) continue;
            return {ChildTurn::Failed, {}, 0};
        }
        if (fds[2].revents) {
            // Read in place: the whole frame once its length is known.
            const std::size_t room = std::max(counted ? begins + *length : 0, m_held + kReadAhead);
            if (m_told.size() < room) m_told.resize(room);
            const ssize_t n = ::read(m_out, m_told.data() + m_held, m_told.size() - m_held);
            if (n > 0) {
                m_held += static_cast<std::size_t>(n);
                continue;  // a frame may be whole now
            }
            if (n == 0) return answersEnded();  // no more frames: this exchange gets none
        }
        if (fds[1].revents) {
            // Ended: whatever it said before is not taken.
            ChildExchange out{ChildTurn::Ended, {}, 0};
            reap(out.status);
            return out;
        }
        if (count == 4 && fds[3].revents && !send(parts)) m_part = parts.size();
    }
}

}  // namespace veldorik
