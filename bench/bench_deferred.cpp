// Deferred queries against a loopback cloud service, through the back end and the run as the
// checker makes them:
//   throughput  800 link-only lines, --rps 10, --poll-every 30, operations done 120 s after
//               their submission: the floor (N / rps + latency + one poll period) over the run's
//               time, and the polls per operation (a run of about four minutes);
//   memory      100,000 lines against a service whose operations are done at once, --rps 1000
//               and, scaled to finish in minutes, 1000 polls a second instead of the service's
//               10 and an hourly budget of 1,000,000 instead of 35,000: the growth of the process's peak resident memory over the run (the loopback
//               service in the same process keeps nothing of the requests).
// Prints "deferred_throughput RATIO POLLS_PER_OPERATION SECONDS" or "deferred_memory MIB".
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "RunBench.h"
#include "SearchApiServer.h"
#include "run/BackendFactory.h"

namespace {

using namespace veldorik;

// The peak resident memory of this process so far, in KiB.
long peakKib() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// A grid that keeps nothing, as the checker writing rows to a file.
struct CountingGrid final : ResultsGrid {
    void setCell(int, int, const std::string&) override {}
};

RunOutcome runDeferred(const test::SearchApiServer& server, unsigned rps, unsigned perHour,
                       std::chrono::milliseconds pollEvery, unsigned pollsPerSecond,
                       const VectorLines& pages, const VectorLines& anchors) {
    SearchSettings settings;
    settings.engine = Engine::Cloud;
    settings.apiUrl = server.url("/v2/web/search");
    settings.apiKey = "k";
    settings.folderId = "b1g";
    settings.requestsPerSecond = rps;
    settings.requestsPerHour = perHour;
    DeferredSettings deferred;
    deferred.operationsUrl = server.url("/operations");
    deferred.pollEvery = pollEvery;
    deferred.pollsPerSecond = pollsPerSecond;
    test::RunBench bench;
    CountingGrid grid;
    bench.grid = &grid;
    StopFlagSleeper sleeper(bench.stopFlag);
    const std::unique_ptr<SearchBackend> backend = makeSearchBackend(
        settings, bench.fakeHttp, &bench.stopFlag, sleeper, {}, deferred);
    bench.backend = backend.get();
    bench.options.pageCheck = !anchors.lineCount();
    bench.options.pauseRange = 0;
    return bench.run(pages, anchors);
}

}  // namespace

int main(int argc, char** argv) {
    const bool memory = argc > 1 && std::strcmp(argv[1], "memory") == 0;
    test::SearchApiServer server;
    if (memory) {
        server.operationsDoneAfter(std::chrono::milliseconds(0));
        server.keepNothing();
        std::vector<std::string> lines;
        for (int i = 0; i < 100'000; ++i) lines.push_back("other" + std::to_string(i) + ".ru");
        const VectorLines pages(std::move(lines));
        const long before = peakKib();
        const RunOutcome outcome =
            runDeferred(server, 1000, 1'000'000, std::chrono::milliseconds(10), 1000, pages,
                        VectorLines());
        if (outcome.end != RunEnd::Done || outcome.rowsDone != pages.lineCount()) {
            std::fprintf(stderr, "the run did not finish: %s\n", outcome.message.c_str());
            return 1;
        }
        std::printf("deferred_memory %.1f\n", static_cast<double>(peakKib() - before) / 1024);
        return 0;
    }
    constexpr unsigned kRps = 10;
    constexpr std::size_t kLines = 800;
    const auto latency = std::chrono::seconds(120), period = std::chrono::seconds(30);
    server.operationsDoneAfter(latency);
    std::vector<std::string> pages, anchors;
    for (std::size_t i = 0; i < kLines; ++i) {
        pages.push_back("found" + std::to_string(i) + ".ru");
        anchors.push_back("слон");
    }
    const auto start = std::chrono::steady_clock::now();
    const RunOutcome outcome = runDeferred(server, kRps, kDeferredRequestsPerHour, period,
                                           kPollsPerSecond,
                                           VectorLines(pages), VectorLines(anchors));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (outcome.end != RunEnd::Done || outcome.rowsDone != kLines) {
        std::fprintf(stderr, "the run did not finish: %s\n", outcome.message.c_str());
        return 1;
    }
    const double floor = static_cast<double>(kLines) / kRps +
                         static_cast<double>(latency.count() + period.count());
    std::printf("deferred_throughput %.3f %.2f %.0f\n", floor / seconds,
                static_cast<double>(server.polls()) / kLines, seconds);
    return 0;
}
