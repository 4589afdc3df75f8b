/*
 * Drives a separate renderer process with JSON requests, each answered by one frame. start(),
 * render() and shoot() all go through ask(), which starts the process when none runs, sends the
 * request and waits for a frame, the end of the wall time, a stop or the memory limit. An exchange
 * that ends without a frame kills the process group, and the next request starts another process;
 * the guard proxy outlives these restarts. shoot() depends on the process that served the last
 * render() still running.
 */
#include "render/PageRenderer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <utility>

#include "base/ChildProcess.h"
#include "base/StopFlag.h"
#include "render/GroupMemory.h"
#include "render/RendererExits.h"

namespace veldorik {

namespace {

// How long the engine may take to start, and what a page's answer may take beyond its budget
// (the reading of its links, the picture).
constexpr std::chrono::seconds kStartWall{60};
constexpr std::chrono::seconds kAnswerMargin{10};
// 64 MiB, the limit ask() gives each exchange for the answer's size.
constexpr std::size_t kMaxAnswer = std::size_t{64} << 20;

std::string failure(const std::string& why) { return "страница не отрисована: " + why; }

std::string notStarted() {
    return "программа отрисовки " + std::string(kPageRendererName) + " не запускается";
}

std::string underRoot() {
    return "браузерный движок не запускается от имени root (его песочница не отключается); "
           "запустите проверку от обычного пользователя";
}

// Why the renderer ended, from its status.
std::string endedText(int status) {
    if (WIFSIGNALED(status))
        return "отрисовщик упал (сигнал " + std::to_string(WTERMSIG(status)) + ")";
    // -1 stands for a status that is neither an exit nor a signal, so it falls through to the
    // general text.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (code == kRendererUnderRoot) return underRoot();
    // 127 is the customary exit code of a child whose program could not be executed.
    if (code == 127) return notStarted();
    // Even a successful exit is a failure here: the process left while an answer was still
    // awaited.
    if (code == 0) return "отрисовщик ответил не по форме";
    return "отрисовщик завершился с кодом " + std::to_string(code);
}

// A descriptor of ours, closed when it goes.
struct Fd {
    // Meant to stay where it is made: a copy would close the same descriptor a second time.
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

struct PageRenderer::Told {
    std::string frame;  // the answer, when one came
    std::string error;  // why none came (without the "not rendered" head)
    bool stopped = false;
};

std::string pageRendererProgram() {
    std::error_code error;
    // The link names the running binary itself, so the search depends neither on the working
    // directory nor on how the program was called.
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        const std::filesystem::path installed =
            (self.parent_path() / VELDORIK_PAGE_RENDERER_INSTALLED).lexically_normal();
        if (::access(installed.c_str(), X_OK) == 0) return installed.string();
    }
    if (::access(VELDORIK_PAGE_RENDERER_BUILT, X_OK) == 0) return VELDORIK_PAGE_RENDERER_BUILT;
    return {};
}

std::string rendererRefusal() { return ::geteuid() == 0 ? underRoot() : std::string(); }

PageRenderer::PageRenderer(RendererSettings settings, const StopFlag* stop)
    : m_settings(std::move(settings)), m_stop(stop) {}

PageRenderer::~PageRenderer() { drop(); }

// Kills the whole group, so the engine's processes go together with the renderer that started
// them. The empty m_process is what makes the next ask() start another; m_guard stays, and its
// address is handed to that one too.
void PageRenderer::drop() {
    if (m_process) m_process->killGroup();
    m_process.reset();
}

// Fills told.error whenever it returns false. The renderer gets its heap size and, with a guard,
// the guard's address as arguments; an empty program name ends as "not started".
bool PageRenderer::spawn(Told& told) {
    if (const std::string refusal = rendererRefusal(); !refusal.empty()) {
        told.error = refusal;
        return false;
    }
    if (!m_settings.program.empty()) {
        std::vector<std::string> argv = {m_settings.program, std::to_string(m_settings.heapMiB)};
        if (m_settings.guard && !m_guard) m_guard = std::make_unique<GuardProxy>(*m_settings.guard);
        // A guard that could not listen fails the start, since the engine would otherwise be
        // launched without the address its requests must go through.
        if (m_guard && m_guard->address().empty()) {
            told.error = notStarted();
            return false;
        }
        if (m_guard) argv.push_back(m_guard->address());
        // A core limit of zero keeps a crashing renderer from writing a memory dump.
        m_process = ChildProcess::spawn(argv, {{RLIMIT_CORE, {0, 0}}});
    }
    if (!m_process) told.error = notStarted();
    return m_process != nullptr;
}

// Why an exchange that brought no frame failed; empty for a stop of the user's.
std::string PageRenderer::turnError(const ChildExchange& answer, bool overMemory) const {
    switch (answer.turn) {
        case ChildTurn::Frame:
            return {};
        case ChildTurn::Stopped:
            // The predicate in ask() ends the wait both for the user's stop and for too much
            // memory; only the flag tells them apart. The shift gives MiB: the default of 3 << 30
            // bytes reads as 3072.
            return overMemory ? "отрисовке не хватило памяти (больше " +
                                    std::to_string(m_settings.memoryBytes >> 20) + " МБ)"
                              : std::string();
        case ChildTurn::Ended:
            return endedText(answer.status);
        case ChildTurn::TimedOut:
            return "отрисовка заняла больше " +
                   std::to_string(
                       std::chrono::duration_cast<std::chrono::seconds>(m_settings.budget)
                           .count()) +
                   " с";
        case ChildTurn::TooLong:
        case ChildTurn::Malformed:
            return "отрисовщик ответил не по форме";
        case ChildTurn::Failed:
            break;
    }
    return notStarted();
}

// One request and its answer. Exactly one outcome is told: a frame, an error or a stop. The
// process survives only a frame; after anything else it is dropped, so a late answer cannot be
// taken for the next request's.
PageRenderer::Told PageRenderer::ask(const std::string& request, std::chrono::milliseconds wall) {
    Told told;
    if (m_stop && m_stop->requested()) {
        told.stopped = true;
        return told;
    }
    if (!m_process) {
        if (!spawn(told)) return told;
        // Calls itself once only: m_process is set by now, so the inner call skips this branch. If
        // the greeting fails, the inner call has already dropped the process.
        Told hello = ask(R"({"do":"hello"})", kStartWall);
        if (!hello.error.empty() || hello.stopped) return hello;
    }
    int wake[2];
    // A stop from another thread writes a byte here to wake the wait in exchange(). Non-blocking,
    // so the waker cannot hang on a full pipe; close-on-exec, so programs started meanwhile do not
    // inherit it.
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        drop();
        told.error = notStarted();
        return told;
    }
    const Fd wakeIn{wake[0]}, wakeOut{wake[1]};
    // Declared after the descriptors and so destroyed before they close; a waker still registered
    // past that point would write to a closed number.
    StopFlag::Registration woken;
    if (m_stop)
        woken = m_stop->addWaker([fd = wakeOut.fd] {
            const char byte = 1;
            [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
        });
    // The group's memory is looked at before each wait (at least once a second).
    bool overMemory = false;
    const pid_t group = m_process->pid();
    // The user's stop is tested first and leaves overMemory false, so it is never reported as a
    // memory failure. A memoryBytes of 0 turns the limit off.
    const auto stopped = [&] {
        if (m_stop && m_stop->requested()) return true;
        overMemory =
            m_settings.memoryBytes > 0 && groupResidentBytes(group) > m_settings.memoryBytes;
        return overMemory;
    };
    const ChildExchange answer = m_process->exchange(
        {request}, std::chrono::steady_clock::now() + wall, kMaxAnswer, wakeIn.fd, stopped);
    if (answer.turn == ChildTurn::Frame) {
        told.frame = std::string(answer.frame);
        return told;
    }
    told.error = turnError(answer, overMemory);
    // turnError() has no text only for the user's stop, since the frame case has returned above;
    // an empty error therefore means stopped.
    told.stopped = told.error.empty();
    drop();
    return told;
}

// Does nothing when a process is already running. Otherwise ask() greets the process it has just
// started, and this greeting follows as a second one.
std::string PageRenderer::start() {
    if (m_process) return {};
    const Told told = ask(R"({"do":"hello"})", kStartWall);
    return told.stopped ? std::string("остановлено") : told.error;
}

std::size_t PageRenderer::residentBytes() const {
    return m_process ? groupResidentBytes(m_process->pid()) : 0;
}

// The settings serve a guard that spawn() has yet to make, the call one that is already running;
// both are needed for the change to hold in either case.
void PageRenderer::setUpstream(const std::string& hostPort) {
    if (m_settings.guard) m_settings.guard->upstream = hostPort;
    if (m_guard) m_guard->setUpstream(hostPort);
}

PageRender PageRenderer::render(std::string_view url, const std::vector<std::string>& hosts,
                                const std::string& charset) {
    // Must come before the request is sent, so that the page's own first request sets the rule and
    // refused() counts from zero. A guard not made yet starts fresh in spawn().
    if (m_guard) m_guard->beginPage();
    nlohmann::json request = {{"do", "render"},
                              {"url", std::string(url)},
                              {"budget_ms", m_settings.budget.count()},
                              {"settle_ms", m_settings.settle.count()},
                              {"quiet_ms", m_settings.quiet.count()}};
    if (!hosts.empty()) request["hosts"] = hosts;
    if (!charset.empty()) request["charset"] = charset;
    PageRender out;
    // Bytes that are not UTF-8 are replaced, where dump() would by default throw. With the default
    // budget the wall is 15 + 10 = 25 seconds.
    const Told told = ask(request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                          m_settings.budget + kAnswerMargin);
    out.stopped = told.stopped;
    if (told.stopped) return out;
    if (!told.error.empty()) {
        out.error = failure(told.error);
        return out;
    }
    out.page = renderedFromJson(told.frame);
    if (!out.page) {
        const nlohmann::json said = nlohmann::json::parse(told.frame, nullptr, false);
        // An object with "error" is a proper answer about a page that did not open, so the
        // renderer is kept for the next one. Any other unreadable frame means it cannot be relied
        // on, and it is dropped here because ask() keeps the process after every frame.
        const bool refused = said.is_object() && said.contains("error");
        out.error = failure(refused ? "страница не открылась в браузере"
                                    : "отрисовщик ответил не по форме");
        if (!refused) drop();
    }
    return out;
}

// Errors come back without the "not rendered" head that render() adds. An answer that is not JSON
// parses to a discarded value, which is no object, and so counts as not saved.
std::string PageRenderer::shoot(const std::string& path, int height,
                                const std::optional<std::array<double, 4>>& box) {
    nlohmann::json request = {{"do", "shoot"}, {"path", path}, {"height", height}};
    if (box) request["box"] = *box;
    const Told told = ask(request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                          m_settings.budget + kAnswerMargin);
    if (told.stopped) return "остановлено";
    if (!told.error.empty()) return told.error;
    const nlohmann::json said = nlohmann::json::parse(told.frame, nullptr, false);
    if (said.is_object() && said.value("saved", false)) return {};
    return "снимок страницы не записан: " + path;
}

}  // namespace veldorik
