#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "render/GuardProxy.h"

namespace veldorik {

class ChildProcess;
class StopFlag;
struct ChildExchange;

// The program that renders a page in the browser engine apart from the one that asks.
inline constexpr std::string_view kPageRendererName = "veldorik-page-renderer";

// Its installed place relative to the running program, then the one a build made; empty when
// neither is there.
std::string pageRendererProgram();

struct RendererSettings {
    std::string program = pageRendererProgram();
    std::chrono::milliseconds budget{15'000};  // a page's wall time, its load and waits included
    std::chrono::milliseconds settle{1'500};   // the least wait after the load
    std::chrono::milliseconds quiet{1'000};    // how long neither network nor document changed
    // The resident memory of the renderer and every process it started (the engine's), at most;
    // past it they are all killed. An address-space limit cannot work: the engine reserves tens
    // of GB.
    std::size_t memoryBytes = std::size_t{3} << 30;
    int heapMiB = 512;  // V8's heap of a page
    // The guard every request of the engine goes through (render/GuardProxy.h); none when not
    // given (the renderer's own tests of its life).
    std::optional<GuardProxy::Settings> guard;
};

// A link of the rendered document.
struct RenderedLink {
    std::string href;              // resolved by the engine
    std::string text;              // its text and its images' alt, collapsed
    std::vector<std::string> rel;  // in lower case
    // What keeps a person from seeing it ("display:none", "opacity:0", "noscript", ...); empty
    // when nothing does.
    std::string hiddenBy;
    std::array<double, 4> box{};  // x, y, width, height on the page, in CSS pixels
    bool noscript = false;        // written inside <noscript>: shown only with scripts off
};

// The page as the engine rendered it.
struct RenderedPage {
    std::string url;  // where it ended up
    bool loaded = false;
    bool budgetReached = false;  // read when the budget ran out, not when the page was calm
    long waitedMs = 0;           // from the start of the load to the reading
    long loadedMs = -1;          // from the start to the load's end; -1: it did not end
    int width = 0, height = 0;   // of the document
    std::vector<RenderedLink> links;
};

struct PageRender {
    std::optional<RenderedPage> page;
    std::string error;     // "страница не отрисована: ..." when no page came
    bool stopped = false;  // a stop ended it: neither a page nor a failure
};

// Why rendering cannot be done by this process's user at all (root: the engine, with its
// sandbox on, refuses it); empty when it can.
std::string rendererRefusal();

// Renders pages in the renderer program (a ChildProcess leading a process group of its own),
// kept for the pages that follow until it fails; another is started then. The group's resident
// memory is watched while a page renders and the group killed past the limit; each page has a
// wall budget; a stop kills it at once. One thread uses it at a time; a StopFlag may end a
// render from another.
class PageRenderer {
public:
    explicit PageRenderer(RendererSettings settings = {}, const StopFlag* stop = nullptr);
    ~PageRenderer();
    PageRenderer(const PageRenderer&) = delete;
    PageRenderer& operator=(const PageRenderer&) = delete;

    // Starts the renderer and waits until its engine answers: empty, or why it cannot start.
    std::string start();
    // `hosts`: those whose links may decide the verdict (ASCII, without "www."): only theirs are
    // judged for visibility; every link when empty.
    // `charset`: the encoding a page that names none is read in (empty: the engine's own).
    PageRender render(std::string_view url, const std::vector<std::string>& hosts = {},
                      const std::string& charset = {});
    // A PNG of the page rendered last at `path`, as tall as the page (at most 6,000 px), `box`
    // outlined when given: empty, or why not.
    std::string shoot(const std::string& path, int height,
                      const std::optional<std::array<double, 4>>& box);

    const RendererSettings& settings() const { return m_settings; }
    // The user's proxy the guard forwards to from now on ("host:port"; empty: direct).
    void setUpstream(const std::string& hostPort);
    // The resident memory of the renderer's group now; 0 when it does not run.
    std::size_t residentBytes() const;
    // How many requests of the page rendered last the guard refused.
    int refused() const { return m_guard ? m_guard->refused() : 0; }

private:
    struct Told;
    Told ask(const std::string& request, std::chrono::milliseconds wall);
    bool spawn(Told& told);
    std::string turnError(const ChildExchange& answer, bool overMemory) const;
    void drop();

    RendererSettings m_settings;
    const StopFlag* m_stop;
    std::unique_ptr<GuardProxy> m_guard;      // with a guard, from the first start
    std::unique_ptr<ChildProcess> m_process;  // the renderer, while it runs
};

// The renderer's answer to a render, read: nullopt for anything but one.
std::optional<RenderedPage> renderedFromJson(std::string_view json);

}  // namespace veldorik
