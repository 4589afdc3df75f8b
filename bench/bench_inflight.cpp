// Queries a second against a loopback search service that answers each query after a second:
// a run with queries in flight (--max-in-flight 4, 60 rows) and one asking a query at a time
// (8 rows), both at --rps 4, one after the other; each as a fraction of the rate allowed.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "RunBench.h"
#include "SearchApiServer.h"
#include "run/BackendFactory.h"

namespace {

// Runs the list through the xml back end and returns its queries a second.
double queriesPerSecond(const veldorik::test::SearchApiServer& server, unsigned inFlight,
                        unsigned rps, const std::vector<std::string>& pages, bool& failed) {
    using namespace veldorik;
    SearchSettings settings;
    settings.engine = Engine::Xml;
    settings.apiUrl = server.url("/xml?query={query}");
    settings.apiKey = "k";
    settings.requestsPerSecond = rps;
    test::RunBench bench;
    StopFlagSleeper sleeper(bench.stopFlag);
    const std::unique_ptr<SearchBackend> backend =
        makeSearchBackend(settings, bench.fakeHttp, &bench.stopFlag, sleeper);
    bench.backend = backend.get();
    bench.options.linkCheck = false;
    bench.options.pauseRange = 0;
    bench.options.maxInFlight = inFlight;
    const auto start = std::chrono::steady_clock::now();
    const RunOutcome outcome = bench.run(pages, {});
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    failed = failed || outcome.end != RunEnd::Done || outcome.rowsDone != pages.size();
    return static_cast<double>(outcome.requests) / seconds;
}

}  // namespace

int main() {
    constexpr unsigned kRps = 4;
    veldorik::test::SearchApiServer server;
    // Enough rows that the first second (the lanes filling) and the last (emptying) weigh
    // little; the run one query at a time needs fewer to show its rate.
    const auto list = [](int rows) {
        std::vector<std::string> pages;
        for (int i = 0; i < rows; ++i) pages.push_back("slow" + std::to_string(i) + ".ru");
        return pages;
    };
    bool failed = false;
    const double ours = queriesPerSecond(server, 4, kRps, list(60), failed);
    const double one = queriesPerSecond(server, 1, kRps, list(8), failed);
    if (failed) {
        std::fprintf(stderr, "a run did not finish\n");
        return 1;
    }
    std::printf("inflight %.3f %.3f %.2f %u\n", ours / kRps, one / kRps, ours, kRps);
    return 0;
}
