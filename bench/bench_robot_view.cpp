// The live check with robots.txt served and the robot's view against the same run without the
// robot's view: 200 loopback hosts (names resolved to 127.0.0.1), 5 donor pages of 20 KiB each,
// every host serving a robots.txt of its own. Each run asks every host's robots.txt once: the
// count is checked, and a run that asks it any other number of times fails the benchmark.
#include <atomic>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "ScriptedServer.h"
#include "live/LiveCheck.h"

namespace {

constexpr int kHosts = 200;
constexpr int kPagesAHost = 5;

std::string donorPage() {
    std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Пост</title>"
        "</head><body>";
    for (int i = 0; page.size() < 20u * 1024; ++i)
        page += "<p>Слоны продаются круглый год, <a href=\"/tag/" + std::to_string(i) +
                "/\">тег</a> и ещё немного текста.</p>\n";
    return page + "<a href=\"https://www.mysite.ru/\">Купить слона</a></body></html>";
}

std::string host(int i) { return "h" + std::to_string(i) + ".test"; }

}  // namespace

int main() {
    using namespace veldorik;
    using namespace veldorik::test;
    const std::string page = test::httpResponse(donorPage());
    const std::string robots =
        test::httpResponse("User-agent: *\nDisallow: /private\n\nUser-agent: Yandex\nAllow: /\n");
    std::atomic<int> robotsAsked{0};
    const ScriptedServer server([&](Connection& c) {
        while (const auto head = c.readRequest()) {
            const bool isRobots = head->rfind("GET /robots.txt ", 0) == 0;
            if (isRobots) ++robotsAsked;
            c.send(isRobots ? robots : page);
        }
    });
    FetchSettings settings;
    std::vector<std::string> pages;
    for (int h = 0; h < kHosts; ++h) {
        settings.resolve.push_back(host(h) + ":" + std::to_string(server.port()) + ":127.0.0.1");
        for (int p = 0; p < kPagesAHost; ++p)
            pages.push_back("http://" + host(h) + ":" + std::to_string(server.port()) + "/post/" +
                            std::to_string(p));
    }
    bool countsRight = true;
    std::size_t found = 0;
    const auto run = [&](bool robotView) {
        LiveCheck check({*parseTarget("mysite.ru")}, settings);
        check.setRobotView(robotView);
        robotsAsked = 0;
        for (const std::string& p : pages)
            found += check.check(p, "купить слона", true).report.verdict == "есть";
        if (robotsAsked != kHosts) {
            std::fprintf(stderr, "robots.txt asked %d times, not %d\n", robotsAsked.load(), kHosts);
            countsRight = false;
        }
    };
    const double r = bench::ratio(
        3, [&] { run(true); }, [&] { run(false); });
    if (!countsRight || found != pages.size() * 6) {
        std::fprintf(stderr, "the runs did not find the link on every page (%zu of %zu)\n", found,
                     pages.size() * 6);
        return 1;
    }
    std::printf("robot_view %.3f %d %zu\n", r, kHosts, pages.size());
    return 0;
}
