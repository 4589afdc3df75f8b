// The client and the run against the real servers users meet: nginx as the web server and
// tinyproxy as the HTTP proxy, started by tests/services.sh.

#include <gtest/gtest.h>

#include "RunBench.h"
#include "run/CheckRun.h"
#include "Fakes.h"
#include "net/HttpClient.h"
#include "MemoryGrid.h"
#include "html/Queries.h"
#include "TestSupport.h"
#include "search/Verdicts.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// A fixture for tests that go through local nginx and tinyproxy. The HttpClient belongs to the
// test, not to the fixture, so its proxy setting, cookies and connection count can still be
// checked once the run is over.
class RealServers : public testing::Test {
protected:
    void SetUp() override {
        services = Services::find();
        // A port of 0 means the servers were not found, and the test is then skipped, not failed.
        if (services.nginx == 0) GTEST_SKIP() << "nginx and tinyproxy are not running";
        web = "127.0.0.1:" + std::to_string(services.nginx);
    }

    RunOutcome run(HttpClient& http, RunOptions options, const std::vector<std::string>& pages,
                   const std::vector<std::string>& anchors) {
        // These fields are set last, so they replace whatever the caller put there: the proxy
        // probe and the searches both go to nginx.
        options.probeUrl = "http://" + web + "/";
        options.pauseRange = 0;
        bench.options = options;
        bench.http = &http;
        bench.searchHost = web;
        return bench.run(pages, anchors);
    }

    Services services;
    std::string web;
    RunBench bench;
    MemoryGrid& grid = bench.memoryGrid;
    RecordingProgress& progress = bench.progress;
};

}  // namespace

TEST_F(RealServers, RunThroughTinyproxy) {
    HttpClient http;
    RunOptions options;
    options.useProxy = true;
    options.proxyAddress = "127.0.0.1:" + std::to_string(services.proxy);
    // An anchor with text, an empty anchor, and a page that is present under a Cyrillic domain.
    // Grid cells are given as (column, row), with results from row 1 on.
    const RunOutcome o =
        run(http, options, {"present.ru", "absent.ru", "сайт.рф"}, {"купить слона", "", "x"});
    ASSERT_EQ(o.end, RunEnd::Done) << o.message;
    EXPECT_EQ(grid.cell(0, 1), "present.ru/купить слона");
    EXPECT_EQ(grid.cell(1, 1), statusInIndex());
    EXPECT_EQ(grid.cell(2, 1), statusInIndex());
    EXPECT_EQ(grid.cell(0, 2), "absent.ru");
    EXPECT_EQ(grid.cell(1, 2), statusNotInIndex());
    // The link is not looked for when the page itself is not in the index.
    EXPECT_EQ(grid.cell(2, 2), statusNotChecked());
    EXPECT_EQ(grid.cell(1, 3), statusInIndex());
    EXPECT_EQ(http.proxyHost(), "127.0.0.1");  // the live proxy stays set
    EXPECT_EQ(http.proxyPort(), services.proxy);
    EXPECT_EQ(http.cookies().headerFor("127.0.0.1"), "yandexuid=42");
}

TEST_F(RealServers, DeadProxyIsDroppedAndTheRunGoesDirect) {
    HttpClient http;
    RunOptions options;
    options.useProxy = true;
    options.proxyAddress = "127.0.0.1:" + std::to_string(services.dead);
    const RunOutcome o = run(http, options, {"absent.ru"}, {"a"});
    ASSERT_EQ(o.end, RunEnd::Done) << o.message;
    EXPECT_EQ(grid.cell(1, 1), statusNotInIndex());
    EXPECT_EQ(http.proxyHost(), "");
    // Dropping a proxy empties the host and leaves the port, so the empty host is what means a
    // direct connection.
    EXPECT_EQ(http.proxyPort(), services.dead);
}

TEST_F(RealServers, ProxyTestOutcomes) {
    HttpClient http;
    const std::string probe = "http://" + web + "/";
    EXPECT_EQ(testProxy("127.0.0.1:" + std::to_string(services.proxy), probe, http),
              ProxyTestResult::Alive);
    EXPECT_EQ(testProxy("127.0.0.1:" + std::to_string(services.dead), probe, http),
              ProxyTestResult::Dead);
    // testProxy leaves the tested host set even after a Dead result. Going back to a direct
    // connection is part of the run, as the test above shows.
    EXPECT_EQ(http.proxyHost(), "127.0.0.1");
    EXPECT_EQ(testProxy(":1", probe, http), ProxyTestResult::Alive);  // empty host: direct
    EXPECT_EQ(testProxy("127.0.0.1", probe, http), ProxyTestResult::BadAddress);
    // Through tinyproxy, a page the server does not have is a failure with its status line.
    http.setProxy("127.0.0.1", services.proxy);
    DiscardSink drop;
    EXPECT_EQ(http.get("http://" + web + "/missing", drop).message, "HTTP/1.1 404 Not Found");
}

TEST_F(RealServers, KeepAliveWithNginx) {
    HttpClient http;
    DiscardSink drop;
    for (int i = 0; i < 50; ++i) ASSERT_TRUE(http.get("http://" + web + "/page20k.html", drop).ok);
    // One connection for 50 requests shows that it is reused after every answer.
    EXPECT_EQ(http.connectionsOpened(), 1);
}

TEST_F(RealServers, FiftyThousandLines) {
    std::vector<std::string> pages;
    // Every seventh name, from 0 on, is an absent page: absent0.ru, present1.ru, then absent7.ru.
    // The number keeps the names distinct.
    for (int i = 0; i < 50000; ++i) pages.push_back((i % 7 ? "present" : "absent") + std::to_string(i) + ".ru");
    HttpClient http;
    RunOptions options;
    options.linkCheck = false;
    const RunOutcome o = run(http, options, pages, {});
    ASSERT_EQ(o.end, RunEnd::Done) << o.message;
    EXPECT_EQ(o.rowsDone, 50000u);
    EXPECT_EQ(grid.rowCount(), 50001);
    for (int i = 0; i < 50000; ++i) {
        // Without anchors the first column holds the page and a slash, as in "present1.ru/".
        ASSERT_EQ(grid.cell(0, i + 1), pages[static_cast<std::size_t>(i)] + "/");
        ASSERT_EQ(grid.cell(1, i + 1), i % 7 ? statusInIndex() : statusNotInIndex()) << i;
    }
    // The maximum is the last index, 50000 - 1, not the count.
    EXPECT_EQ(progress.maximum, 49999);
    EXPECT_EQ(http.connectionsOpened(), 1);
}
