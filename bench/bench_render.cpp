// Rendering as --render does it (the renderer program, its guard proxy, its wait rule and its
// reading of the links) over loopback donor pages of 100 KiB; prints its time, its time beyond
// the waits after the load, and the renderer group's peak resident memory over the first and the
// last tenth of the pages. Run as a user other than root (the engine keeps its sandbox on).
//   bench_render PAGES
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "RenderBenchPages.h"
#include "live/PageFetch.h"
#include "render/GroupMemory.h"
#include "render/PageRenderer.h"

int main(int argc, char** argv) {
    using namespace veldorik;
    const int pages = argc > 1 ? std::atoi(argv[1]) : 200;
    const test::ScriptedServer server(bench::renderBenchPages());
    RendererSettings settings;
    // Another build of the renderer, to compare (BENCH_RENDERER=path).
    if (const char* other = std::getenv("BENCH_RENDERER")) settings.program = other;
    GuardProxy::Settings guard;
    guard.local = [](std::string_view ip) { return addressClass(ip) != AddressClass::Public; };
    if (!std::getenv("BENCH_NO_GUARD")) settings.guard = guard;
    PageRenderer renderer(settings);
    if (const std::string error = renderer.start(); !error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const auto began = std::chrono::steady_clock::now();
    double waits = 0;
    long found = 0;
    std::size_t firstPeak = 0, lastPeak = 0;
    const int tenth = std::max(1, pages / 10);
    for (int n = 0; n < pages; ++n) {
        const PageRender r = renderer.render(
            "http://" + server.hostPort() + "/p" + std::to_string(n), {"mysite.ru"});
        if (!r.page) {
            std::fprintf(stderr, "page %d: %s\n", n, r.error.c_str());
            return 1;
        }
        waits += static_cast<double>(r.page->waitedMs - r.page->loadedMs);
        found += static_cast<long>(r.page->links.size());
        // The group is the renderer's: its leader is the child this process started.
        const std::size_t now = renderer.residentBytes();
        if (n < tenth) firstPeak = std::max(firstPeak, now);
        if (n >= pages - tenth) lastPeak = std::max(lastPeak, now);
    }
    const double total =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    std::printf("render %d %.0f %.0f %ld %zu %zu\n", pages, total, total - waits, found,
                firstPeak >> 20, lastPeak >> 20);
}
