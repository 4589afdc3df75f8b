/*
 * Hands a page to a separate reader process and turns its answer, exit status or silence into a
 * reading, an error text or a stop. The child is started on the first read and kept in m_process
 * across calls, so a good answer leaves it ready for the next page. Every failure or stop after
 * that drops it, and the following read starts another. Its limits are set at spawn, while a
 * deadline and a wake pipe bound the wait here.
 */
#include "live/PageReader.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <utility>
#include <vector>

#include "base/ChildProcess.h"
#include "base/StopFlag.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// GCC announces these sanitizers by macros, Clang through __has_feature, which is tested in a
// nested #if because a compiler without it could not parse the call.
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
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) ::close(m_fd);
    }
    // A copy would close the same descriptor twice, the second time perhaps one reopened for
    // something else.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

std::string failure(const std::string& why) { return "страница не разобрана: " + why; }

std::string timeFailure(std::chrono::seconds budget) {
    return failure("разбор занял больше " + std::to_string(budget.count()) + " с");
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

PageReader::PageReader(ReaderSettings settings, const StopFlag* stop)
    : m_settings(std::move(settings)), m_stop(stop) {}

// Defined here, where ChildProcess is a complete type, as the unique_ptr member needs to delete
// it.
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
    // 127 is the customary status for a program that could not be executed, so it reads as a
    // failed start.
    if (code == 127) return notStarted();
    if (code == 0) return failure("разборщик ответил не по форме");
    return failure("разборщик завершился с кодом " + std::to_string(code));
}

}  // namespace

PageRead PageReader::read(std::string_view html, std::string_view pageUrl) {
    // Dropping the process with the error keeps a late or half-read answer from being taken for
    // the next page's.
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
    int wake[2];
    // Nonblocking, so a waker never hangs on a full pipe, whose unread bytes wake the reader of it
    // anyway.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail(notStarted());
    const Fd wakeIn(wake[0]), wakeOut(wake[1]);
    // Declared after the descriptors so that it is destroyed before them: the waker keeps the bare
    // number of wakeOut, which must not be written to once closed.
    StopFlag::Registration woken;
    if (m_stop)
        woken = m_stop->addWaker([fd = wakeOut.get()] {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
        });

    // The CPU limit ends a reader that works too long; this ends one that waits too long.
    const auto deadline =
        std::chrono::steady_clock::now() + 4 * m_settings.cpuBudget + std::chrono::seconds(10);
    // With a budget of 5 s the deadline is 4 * 5 + 10 = 30 s away, leaving the CPU limit to strike
    // first on a busy reader.
    const ChildExchange told =
        m_process->exchange({pageUrl, html}, deadline, m_settings.maxAnswerBytes, wakeIn.get(),
                            [this] { return m_stop && m_stop->requested(); });
    switch (told.turn) {
        case ChildTurn::Frame:
            break;
        case ChildTurn::Stopped:
            return stopped();
        case ChildTurn::Ended: {
            const std::string why = endedText(told.status);
            // An empty text stands for SIGXCPU, since endedText() does not know the budget.
            return fail(why.empty() ? timeFailure(m_settings.cpuBudget) : why);
        }
        case ChildTurn::TooLong:
            return fail(failure("разборщик ответил больше " +
                                std::to_string(m_settings.maxAnswerBytes >> 20) + " МБ"));
        case ChildTurn::TimedOut:
            return fail(timeFailure(m_settings.cpuBudget));
        case ChildTurn::Failed:
            return fail(notStarted());
        case ChildTurn::Malformed:
            return fail(failure("разборщик ответил не по форме"));
    }
    std::optional<PageReading> reading = readingFromAnswer(told.frame);
    if (!reading) return fail(failure("разборщик ответил не по форме"));
    resolveReading(*reading, pageUrl);
    PageRead read;
    read.reading = std::move(reading);
    return read;
}

std::unique_ptr<ChildProcess> PageReader::start() const {
    // No program was found in either place; read() reports the null as a failed start.
    if (m_settings.program.empty()) return nullptr;
    const std::vector<std::string> argv = {m_settings.program,
                                           std::to_string(m_settings.cpuBudget.count())};
    // The first page's CPU time; the reader gives each later one as much again.
    const auto cpu = static_cast<rlim_t>(m_settings.cpuBudget.count());
    // Only the soft CPU limit is set: reaching it raises SIGXCPU, and the unlimited hard one lets
    // the reader raise the soft one for later pages. The zero core limit keeps a crash from
    // leaving a dump.
    std::vector<ChildLimit> limits = {{RLIMIT_CPU, {cpu, RLIM_INFINITY}}, {RLIMIT_CORE, {0, 0}}};
    if (m_settings.memoryBytes > 0 && !kSanitized)
        limits.push_back({RLIMIT_AS, {m_settings.memoryBytes, m_settings.memoryBytes}});
    return ChildProcess::spawn(argv, limits);
}

}  // namespace veldorik
