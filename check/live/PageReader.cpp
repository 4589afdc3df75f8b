#include "live/PageReader.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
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
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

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

std::optional<std::string> stringField(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::optional<std::vector<std::string>> stringsField(const nlohmann::json& object,
                                                      const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_array()) return std::nullopt;
    std::vector<std::string> out;
    for (const nlohmann::json& item : *found) {
        if (!item.is_string()) return std::nullopt;
        out.push_back(item.get<std::string>());
    }
    return out;
}

std::optional<bool> boolField(const nlohmann::json& object, const char* name) {
    const auto found = object.find(name);
    if (found == object.end() || !found->is_boolean()) return std::nullopt;
    return found->get<bool>();
}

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

std::string readingToJson(const PageReading& reading) {
    nlohmann::json links = nlohmann::json::array();
    for (const PageLink& link : reading.links)
        links.push_back({{"href", link.href},
                         {"resolved", link.resolved},
                         {"text", link.text},
                         {"rel", link.rel},
                         {"inNoindex", link.inNoindex}});
    nlohmann::json json = {{"links", std::move(links)}, {"robots", reading.robots}};
    if (reading.canonical) json["canonical"] = *reading.canonical;
    if (reading.metaCharset) json["metaCharset"] = *reading.metaCharset;
    return json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::optional<PageReading> readingFromJson(std::string_view text) {
    const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
    if (!json.is_object()) return std::nullopt;
    PageReading reading;
    const auto links = json.find("links");
    if (links == json.end() || !links->is_array()) return std::nullopt;
    for (const nlohmann::json& item : *links) {
        if (!item.is_object()) return std::nullopt;
        auto href = stringField(item, "href");
        auto text = stringField(item, "text");
        auto rel = stringsField(item, "rel");
        const auto resolved = boolField(item, "resolved");
        const auto inNoindex = boolField(item, "inNoindex");
        if (!href || !text || !rel || !resolved || !inNoindex) return std::nullopt;
        reading.links.push_back(
            {std::move(*href), *resolved, std::move(*text), std::move(*rel), *inNoindex});
    }
    auto robots = stringsField(json, "robots");
    if (!robots) return std::nullopt;
    reading.robots = std::move(*robots);
    for (const auto& [name, field] : {std::pair{"canonical", &reading.canonical},
                                      std::pair{"metaCharset", &reading.metaCharset}}) {
        if (!json.contains(name)) continue;
        *field = stringField(json, name);
        if (!*field) return std::nullopt;
    }
    return reading;
}

PageRead PageReader::read(std::string_view html, std::string_view pageUrl) const {
    PageRead result;
    if (m_stop && m_stop->requested()) {
        result.stopped = true;
        return result;
    }
    const std::string notStarted = failure("программа разбора " + std::string(kPageReaderName) +
                                           " не запускается");
    if (m_settings.program.empty() || ::access(m_settings.program.c_str(), X_OK) != 0) {
        result.error = notStarted;
        return result;
    }
    int toChild[2];
    int fromChild[2];
    int wake[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, toChild) != 0) {
        result.error = notStarted;
        return result;
    }
    Fd pageOut = aboveStandard(toChild[0]), pageIn = aboveStandard(toChild[1]);
    if (::pipe2(fromChild, O_CLOEXEC) != 0) {
        result.error = notStarted;
        return result;
    }
    Fd answerIn = aboveStandard(fromChild[0]), answerOut = aboveStandard(fromChild[1]);
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        result.error = notStarted;
        return result;
    }
    Fd wakeIn(wake[0]), wakeOut(wake[1]);
    const Fd null = aboveStandard(::open("/dev/null", O_RDWR | O_CLOEXEC));
    if (!pageOut.valid() || !pageIn.valid() || !answerIn.valid() || !answerOut.valid() ||
        !null.valid()) {
        result.error = notStarted;
        return result;
    }

    std::string program = m_settings.program;
    std::string url(pageUrl);
    char* const argv[] = {program.data(), url.data(), nullptr};
    ChildPlan plan{pageIn.get(), answerOut.get(), null.get(), argv, {}};
    const auto cpu = static_cast<rlim_t>(m_settings.cpuBudget.count());
    plan.limits.push_back({RLIMIT_CPU, {cpu, cpu + 1}});
    plan.limits.push_back({RLIMIT_CORE, {0, 0}});
    if (m_settings.memoryBytes > 0 && !kSanitized)
        plan.limits.push_back({RLIMIT_AS, {m_settings.memoryBytes, m_settings.memoryBytes}});

    const pid_t pid = ::fork();
    if (pid == 0) becomeReader(plan);
    if (pid < 0) {
        result.error = notStarted;
        return result;
    }
    Child child(pid);
    pageIn.reset();
    answerOut.reset();
    const Fd exited(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    if (!exited.valid()) {
        result.error = notStarted;
        return result;
    }
    ::fcntl(answerIn.get(), F_SETFL, O_NONBLOCK);
    StopFlag::Registration woken;
    if (m_stop)
        woken = m_stop->addWaker([fd = wakeOut.get()] {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
        });

    // The CPU limit ends a reader that works too long; this ends one that waits too long.
    const auto deadline =
        std::chrono::steady_clock::now() + 4 * m_settings.cpuBudget + std::chrono::seconds(10);
    std::size_t sent = 0;
    if (html.empty()) pageOut.reset();
    std::string answer;
    bool answered = false;  // the answer's pipe has ended
    bool ended = false;     // the child has ended
    char buffer[1 << 16];
    while (!answered || !ended) {
        if (m_stop && m_stop->requested()) {
            child.kill();
            child.reap();
            result.stopped = true;
            return result;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            child.kill();
            child.reap();
            result.error = timeFailure(m_settings.cpuBudget);
            return result;
        }
        pollfd fds[4];
        nfds_t count = 0;
        fds[count++] = {wakeIn.get(), POLLIN, 0};
        const int endAt = ended ? -1 : static_cast<int>(count);
        if (!ended) fds[count++] = {exited.get(), POLLIN, 0};
        const int answerAt = answered ? -1 : static_cast<int>(count);
        if (!answered) fds[count++] = {answerIn.get(), POLLIN, 0};
        const int pageAt = pageOut.valid() ? static_cast<int>(count) : -1;
        if (pageOut.valid()) fds[count++] = {pageOut.get(), POLLOUT, 0};
        if (::poll(fds, count, static_cast<int>(std::min<long long>(left.count(), 1000))) < 0) {
            if (errno == EINTR) continue;
            child.kill();
            child.reap();
            result.error = notStarted;
            return result;
        }
        if (pageAt >= 0 && fds[pageAt].revents) {
            const std::size_t chunk = std::min(html.size() - sent, sizeof buffer);
            const ssize_t n = ::send(pageOut.get(), html.data() + sent, chunk,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) sent += static_cast<std::size_t>(n);
            // All of it sent, or the child reads no more (it has ended, or will say why).
            if (sent == html.size() || (n < 0 && errno != EAGAIN && errno != EINTR))
                pageOut.reset();
        }
        if (answerAt >= 0 && fds[answerAt].revents) {
            const ssize_t n = ::read(answerIn.get(), buffer, sizeof buffer);
            if (n > 0) {
                answer.append(buffer, static_cast<std::size_t>(n));
                if (answer.size() > m_settings.maxAnswerBytes) {
                    child.kill();
                    child.reap();
                    result.error = failure("разборщик ответил больше " +
                                           std::to_string(m_settings.maxAnswerBytes >> 20) +
                                           " МБ");
                    return result;
                }
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                answered = true;
            }
        }
        if (endAt >= 0 && fds[endAt].revents) ended = true;
    }
    const auto [status, cpuUsed] = child.reap();
    if (WIFSIGNALED(status)) {
        const int signal = WTERMSIG(status);
        const bool outOfTime =
            signal == SIGXCPU ||
            (signal == SIGKILL &&
             cpuUsed >= static_cast<double>(m_settings.cpuBudget.count()));
        result.error = outOfTime ? timeFailure(m_settings.cpuBudget)
                                 : failure("разборщик упал (сигнал " + std::to_string(signal) + ")");
        return result;
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == kReaderOutOfMemory) {
        result.error = failure("разборщику не хватило памяти");
    } else if (code == 127) {
        result.error = notStarted;
    } else if (code != 0) {
        result.error = failure("разборщик завершился с кодом " + std::to_string(code));
    } else if (std::optional<PageReading> reading = readingFromJson(answer)) {
        result.reading = std::move(reading);
    } else {
        result.error = failure("разборщик ответил не по форме");
    }
    return result;
}

}  // namespace veldorik
