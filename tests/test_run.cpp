// The check run through its seams: the row table by options, growth of the grid, progress,
// pacing, proxy preparation, and the stop at the first failed request.

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <map>
#include <thread>

#include "run/CheckRun.h"
#include "run/LineLimit.h"
#include "Fakes.h"
#include "html/Queries.h"
#include "html/ResultPage.h"
#include "output/ResultsFile.h"
#include "base/StopFlag.h"
#include "RunBench.h"
#include "base/Text.h"
#include "TestSupport.h"
#include "search/Verdicts.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

const std::string kFound = "<html>results</html>";
const std::string kNotFound = "<p>" + std::string(notFoundMarker()) + "</p>";

// A run with fakes in every seam, on a fresh grid of 15 rows.
struct Bench : RunBench {
    FakeHttp& http = fakeHttp;
    MemoryGrid& grid = memoryGrid;
    RecordingSleeper& sleeper = recordingSleeper;
    StopFlag& stop = stopFlag;
    CountingAuthorPage authorPage;

    Bench() { author = &authorPage; }
    std::vector<std::string> urls() const {
        std::vector<std::string> out;
        for (const auto& c : http.calls) out.push_back(c.url);
        return out;
    }
};

}  // namespace

TEST(CheckRun, RowTableByOptions) {
    // Cell 0 joins page and anchor with "/", which both may hold: the finished row carries them
    // apart.
    // The result pages are asked in Windows-1251.
    const std::string P = "site.ru/dir", A = "купить/слона", A1251 = cp(A);
    const std::string& in = statusInIndex();
    const std::string& out = statusNotInIndex();
    const std::string& no = statusNotChecked();
    struct Case {
        bool page, link;
        std::string anchor;
        std::string cell0, cell1, cell2;
        std::vector<std::string> urls;
    } cases[] = {
        {true, false, A, P + "/" + A, in, no, {pageQuery("s", P)}},
        {true, true, A, P + "/" + A, in, out, {pageQuery("s", P), linkQuery("s", P, A1251, true)}},
        {true, true, "", P, in, no, {pageQuery("s", P)}},
        {false, false, A, P + "/" + A, no, no, {}},
        {false, false, "", P + "/", no, no, {}},
        {false, true, A, P + "/" + A, no, out, {linkQuery("s", P, A1251, true)}},
        {false, true, "", "old0", no, "old2", {}},
    };
    for (const Case& c : cases) {
        Bench b;
        b.options.pageCheck = c.page;
        b.options.linkCheck = c.link;
        b.http.answer = [](const std::string& url) {
            return FakeAnswer::page(url.find("%3C%3C") != std::string::npos ? kNotFound : kFound);
        };
        for (int col = 0; col < 3; ++col) b.grid.setCell(col, 1, "old" + std::to_string(col));
        const RunOutcome o = b.run({P}, {c.anchor});
        SCOPED_TRACE(testing::Message() << "page " << c.page << " link " << c.link << " anchor '"
                                        << c.anchor << "'");
        EXPECT_EQ(o.end, RunEnd::Done);
        EXPECT_EQ(b.grid.cell(0, 1), c.cell0);
        EXPECT_EQ(b.grid.cell(1, 1), c.cell1);
        EXPECT_EQ(b.grid.cell(2, 1), c.cell2);
        EXPECT_EQ(b.urls(), c.urls);
        // The pause follows a row that sent a request, and no other.
        EXPECT_EQ(b.sleeper.pauses,
                  c.urls.empty() ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{0});
        ASSERT_EQ(b.grid.done.size(), 1u);
        const RowResult& row = b.grid.done[0];
        EXPECT_EQ(row.line, 1u);
        EXPECT_EQ(row.row, 1);
        EXPECT_EQ(row.page, P);
        EXPECT_EQ(row.anchor, c.anchor);
        // The row holds the cells this run wrote; one it left alone is empty there.
        EXPECT_EQ(row.cells[0], c.cell0 == "old0" ? "" : c.cell0);
        EXPECT_EQ(row.cells[2], c.cell2 == "old2" ? "" : c.cell2);
        EXPECT_EQ(row.queries().size(), c.urls.size());
    }
}

TEST(CheckRun, UnquotedModeAndMissingAnchorLines) {
    Bench b;
    b.options.quoted = false;
    const RunOutcome o = b.run({"a.ru", "b.ru", "c.ru"}, {"x y", "z"});
    EXPECT_EQ(o.end, RunEnd::Done);
    EXPECT_EQ(b.urls(), (std::vector<std::string>{
                            pageQuery("s", "a.ru"), linkQuery("s", "a.ru", "x y", false),
                            pageQuery("s", "b.ru"), linkQuery("s", "b.ru", "z", false),
                            pageQuery("s", "c.ru")}));
    EXPECT_EQ(b.grid.cell(0, 2), "b.ru/z");
    EXPECT_EQ(b.grid.cell(0, 3), "c.ru");
    EXPECT_EQ(b.grid.cell(2, 3), statusNotChecked());
    // Extra anchor lines are never used.
    Bench extra;
    extra.run({"a.ru"}, {"one", "two", "three"});
    EXPECT_EQ(extra.http.calls.size(), 2u);
}

TEST(CheckRun, OneLineFirstRun) {
    Bench b;
    const RunOutcome o = b.run({"site.ru"}, {"купить слона"});
    EXPECT_EQ(o.end, RunEnd::Done);
    EXPECT_EQ(o.rowsDone, 1u);
    EXPECT_EQ(b.authorPage.reloads, 1);
    EXPECT_EQ(b.progress.minimum, 0);
    EXPECT_EQ(b.progress.maximum, 0);
    EXPECT_EQ(b.progress.positions, (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(b.sleeper.pauses, std::vector<std::uint32_t>{0});
    EXPECT_EQ(b.grid.rowCount(), 15);
}

TEST(CheckRun, GridGrowsForEveryLineFromTheFifteenth) {
    Bench b;
    std::vector<std::string> pages;
    for (int i = 0; i < 15; ++i) pages.push_back("p" + std::to_string(i) + ".ru");
    b.run(pages, {});
    EXPECT_EQ(b.grid.rowCount(), 16);
    EXPECT_EQ(b.grid.cell(0, 15), "p14.ru");
    b.run(pages, {});
    EXPECT_EQ(b.grid.rowCount(), 17);
    EXPECT_EQ(b.grid.cell(0, 16), "");
    EXPECT_EQ(b.progress.maximum, 14);
    EXPECT_EQ(b.progress.position, 0);
}

TEST(CheckRun, PacingCarriesOverBetweenRuns) {
    Bench b;
    b.options.linkCheck = false;
    b.run({"a", "b", "c"}, {});
    b.run({"d", "e", "f", "g", "h"}, {});
    EXPECT_EQ(b.sleeper.pauses,
              (std::vector<std::uint32_t>{0, 156, 4305, 1012, 1364, 3358, 1593, 808}));
    EXPECT_EQ(b.http.calls.size(), 8u);
    // Rows that send no request are not paused after: a long list with both checks off runs
    // straight through.
    Bench none;
    none.options.pageCheck = none.options.linkCheck = false;
    const RunOutcome o = none.run({"a", "b", "c"}, {"x", "y", "z"});
    EXPECT_EQ(o.rowsDone, 3u);
    EXPECT_TRUE(none.sleeper.pauses.empty());
    EXPECT_TRUE(none.http.calls.empty());
    Bench fast;
    fast.options.pauseRange = 0;
    fast.run({"a", "b"}, {});
    EXPECT_TRUE(fast.sleeper.pauses.empty());
}

TEST(CheckRun, EmptyPageListIsAnErrorBeforeAnything) {
    Bench b;
    b.options.useProxy = true;
    b.options.proxyAddress = "h:1";
    b.grid.setCell(0, 1, "kept");
    const RunOutcome o = b.run({}, {"a"});
    EXPECT_EQ(o.end, RunEnd::Failed);
    EXPECT_EQ(o.message, "TProgressBar property out of range");
    EXPECT_TRUE(b.http.calls.empty());
    EXPECT_EQ(b.grid.cell(0, 1), "kept");
    EXPECT_EQ(b.authorPage.reloads, 1);
    EXPECT_EQ(b.progress.maximum, -1);
}

TEST(CheckRun, StopsAtTheFirstFailedRequestKeepingDoneRows) {
    Bench b;
    b.http.answer = [](const std::string& url) {
        if (url.find("bad.ru") != std::string::npos)
            return FakeAnswer::failure("HTTP/1.1 404 Not Found");
        return FakeAnswer::page(kFound);
    };
    for (int col = 0; col < 3; ++col) b.grid.setCell(col, 2, "old");
    const RunOutcome o = b.run({"good.ru", "bad.ru", "never.ru"}, {"a", "b", "c"});
    EXPECT_EQ(o.end, RunEnd::Failed);
    EXPECT_EQ(o.message, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(o.rowsDone, 1u);
    EXPECT_EQ(b.grid.cell(0, 1), "good.ru/a");
    EXPECT_EQ(b.grid.cell(2, 1), statusInIndex());
    EXPECT_EQ(b.grid.cell(0, 2), "bad.ru");
    EXPECT_EQ(b.grid.cell(1, 2), "");  // the verdict the request would have given: none
    EXPECT_EQ(b.grid.cell(2, 2), statusNotChecked());
    EXPECT_EQ(b.grid.cell(0, 3), "");
    EXPECT_EQ(b.progress.position, 1);  // left where it was
    EXPECT_EQ(b.sleeper.pauses.size(), 1u);

    // A failed link query keeps the page verdict and P/A.
    Bench link;
    link.http.answer = [](const std::string& url) {
        if (url.find("%3C%3C") != std::string::npos)
            return FakeAnswer::failure("Socket Error # 10054\r\nConnection reset by peer.");
        return FakeAnswer::page(kNotFound);
    };
    EXPECT_EQ(link.run({"x.ru"}, {"t"}).message, "Socket Error # 10054\r\nConnection reset by peer.");
    EXPECT_EQ(link.grid.cell(0, 1), "x.ru/t");
    EXPECT_EQ(link.grid.cell(1, 1), statusNotInIndex());
    EXPECT_EQ(link.grid.cell(2, 1), "");
}

// A second run without clearing, on a grid that the first one filled with verdicts: a request
// that fails leaves no verdict of the earlier run in the cell it would have filled, so neither
// the grid nor a save shows a verdict nobody got.
TEST(CheckRun, FailedRequestLeavesNoEarlierVerdictBehind) {
    struct Case {
        bool pageCheck;
        std::string failing;  // what the failing request's URL holds
        ResultRow row;        // row 1 after the failed second run
    } cases[] = {
        {true, "url%3D%22www.", {"bad.ru", "", statusNotChecked()}},
        {true, "%3C%3C", {"bad.ru/b", statusInIndex(), ""}},
        {false, "%3C%3C", {"bad.ru/b", statusNotChecked(), ""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.failing + (c.pageCheck ? " page on" : " page off"));
        Bench b;
        b.options.pageCheck = c.pageCheck;
        EXPECT_EQ(b.run({"site.ru"}, {"a"}).end, RunEnd::Done);
        EXPECT_EQ(b.grid.cell(2, 1), statusInIndex());
        if (c.pageCheck) {
            EXPECT_EQ(b.grid.cell(1, 1), statusInIndex());
        }

        b.http.answer = [&](const std::string& url) {
            return url.find(c.failing) != std::string::npos ? FakeAnswer::failure("refused")
                                                             : FakeAnswer::page(kFound);
        };
        const RunOutcome o = b.run({"bad.ru"}, {"b"});
        EXPECT_EQ(o.end, RunEnd::Failed);
        EXPECT_EQ(b.grid.rows().at(1), c.row);
        EXPECT_EQ(resultsFileText(b.grid.rows()).bytes,
                  cp(c.row[0] + ": страница - " + c.row[1] + ", ссылка - " + c.row[2] + "\r\n"));
    }
    // A request cut short by a stop gives no verdict either: its cell says it was stopped.
    Bench stop;
    stop.run({"site.ru"}, {});
    stop.http.answer = [&](const std::string&) {
        stop.stop.request();
        return FakeAnswer::failure("Stopped.");
    };
    EXPECT_EQ(stop.run({"site.ru"}, {}).end, RunEnd::Stopped);
    EXPECT_EQ(stop.grid.cell(1, 1), statusStopped());
    // Nor does one that throws on its way out of the run.
    Bench thrown;
    thrown.run({"site.ru"}, {"a"});
    thrown.http.answer = [](const std::string& url) -> FakeAnswer {
        if (url.find("%3C%3C") != std::string::npos) throw std::bad_alloc();
        return FakeAnswer::page(kFound);
    };
    EXPECT_THROW(thrown.run({"site.ru"}, {"a"}), std::bad_alloc);
    EXPECT_EQ(thrown.grid.rows().at(1), (ResultRow{"site.ru/a", statusInIndex(), ""}));
}

// Spaces and tabs around a page address are dropped; a page line left empty asks nothing,
// empties its row (no earlier verdict stays, a save skips it) and the run goes on.
TEST(CheckRun, PageAddressIsTrimmedAndBlankLinesAreSkipped) {
    Bench b;
    for (int row = 1; row <= 4; ++row)
        for (int col = 0; col < 3; ++col) b.grid.setCell(col, row, "old");
    const RunOutcome o = b.run({"a.ru ", "", " \t ", "\tc.ru\t "}, {"x", "y", "", "z"});
    EXPECT_EQ(o.end, RunEnd::Done);
    EXPECT_EQ(o.rowsDone, 4u);
    EXPECT_EQ(b.urls(), (std::vector<std::string>{
                            pageQuery("s", "a.ru"), linkQuery("s", "a.ru", "x", true),
                            pageQuery("s", "c.ru"), linkQuery("s", "c.ru", "z", true)}));
    EXPECT_EQ(b.grid.rows().at(1), (ResultRow{"a.ru/x", statusInIndex(), statusInIndex()}));
    EXPECT_EQ(b.grid.rows().at(2), (ResultRow{"", "", ""}));
    EXPECT_EQ(b.grid.rows().at(3), (ResultRow{"", "", ""}));
    EXPECT_EQ(b.grid.rows().at(4), (ResultRow{"c.ru/z", statusInIndex(), statusInIndex()}));
    EXPECT_EQ(b.sleeper.pauses.size(), 2u);  // a blank row sends nothing and is not paused after
    EXPECT_EQ(b.progress.positions, (std::vector<int>{0, 0, 1, 2, 3, 0}));

    // With both checks off nothing is sent anyway; the blank line's row is still emptied.
    Bench off;
    off.options.pageCheck = off.options.linkCheck = false;
    off.grid.setCell(1, 1, "old");
    off.run({"  "}, {"a"});
    EXPECT_EQ(off.grid.rows().at(1), (ResultRow{"", "", ""}));
    EXPECT_TRUE(off.http.calls.empty());
}

TEST(CheckRun, AnswerThatIsNotAResultPageIsAFailureNotAVerdict) {
    struct Case {
        FakeAnswer answer;
        std::string message;
        std::string verdict;
    } cases[] = {
        {FakeAnswer::page(""), std::string(kEmptyAnswerMessage), ""},
        {FakeAnswer::page("<html>robot?</html>", {"X-Yandex-Captcha: captcha"}),
         std::string(kCaptchaMessage), ""},
        {FakeAnswer::page("<form action=\"/checkcaptcha\">"), std::string(kCaptchaMessage), ""},
        {FakeAnswer::page(kNotFound, {"X-Yandex-Captcha: captcha"}), "", statusNotInIndex()},
        {FakeAnswer::page(kFound, {"X-Other: 1"}), "", statusInIndex()},
        // A compressed page hides the marker: no verdict can be read from it.
        {FakeAnswer::page("\x1f\x8b\x08\x00", {"Content-Encoding: gzip"}),
         std::string(kEncodedAnswerMessage) + "gzip", ""},
        {FakeAnswer::page(kNotFound, {"content-encoding:  identity "}), "", statusNotInIndex()},
    };
    for (const Case& c : cases) {
        Bench b;
        b.options.linkCheck = false;
        b.http.answer = [&](const std::string&) { return c.answer; };
        const RunOutcome o = b.run({"a.ru"}, {});
        EXPECT_EQ(o.message, c.message) << c.answer.body;
        EXPECT_EQ(o.end, c.message.empty() ? RunEnd::Done : RunEnd::Failed);
        EXPECT_EQ(b.grid.cell(1, 1), c.verdict) << c.answer.body;
    }
}

TEST(CheckRun, ProxyPreparation) {
    struct Case {
        std::string address;
        bool probeOk;
        std::string host;
        int port;
        std::string probeProxy;
    } cases[] = {
        {"10.0.0.1:3128", true, "10.0.0.1", 3128, "10.0.0.1"},
        {"10.0.0.1:3128", false, "", 3128, "10.0.0.1"},
        {"no-colon", true, "", 80, ""},
        {":8080", true, "", 8080, ""},
        {"h:abc", true, "h", 80, "h"},
    };
    for (const Case& c : cases) {
        Bench b;
        b.options.useProxy = true;
        b.options.proxyAddress = c.address;
        b.options.probeUrl = "http://probe/";
        b.http.answer = [&](const std::string& url) {
            return url == "http://probe/" && !c.probeOk ? FakeAnswer::failure("dead")
                                                        : FakeAnswer::page(kFound);
        };
        EXPECT_EQ(b.run({"a.ru"}, {}).end, RunEnd::Done);
        ASSERT_GE(b.http.calls.size(), 2u);
        EXPECT_EQ(b.http.calls[0].url, "http://probe/");
        EXPECT_EQ(b.http.calls[0].proxyHost, c.probeProxy) << c.address;
        EXPECT_EQ(b.http.proxyHost(), c.host) << c.address;
        EXPECT_EQ(b.http.proxyPort(), c.port) << c.address;
        EXPECT_EQ(b.http.calls[1].proxyHost, c.host) << c.address;
    }
    // Not ticked: the proxy left by an earlier test stays in use.
    Bench b;
    b.http.setProxy("left.over", 81);
    b.run({"a.ru"}, {});
    ASSERT_EQ(b.http.calls.size(), 1u);
    EXPECT_EQ(b.http.calls[0].proxyHost, "left.over");

    // A probe cut short by a stop proved nothing: the proxy stays set for the next run.
    FakeHttp http;
    StopFlag stop;
    http.answer = [&](const std::string&) {
        stop.request();
        return FakeAnswer::failure("Stopped.");
    };
    EXPECT_FALSE(prepareProxy("10.0.0.1:3128", "http://probe/", http, &stop));
    EXPECT_EQ(http.proxyHost(), "10.0.0.1");
    EXPECT_EQ(http.proxyPort(), 3128);
}

// A back end that answers every check with one outcome and remembers the proxies it is given.
struct ScriptedBackend final : SearchBackend {
    SearchOutcome answer = SearchOutcome::verdict(statusInIndex());
    bool keeps = false;
    std::vector<std::string> proxies;
    SearchOutcome pageCheck(std::string_view) override { return answer; }
    SearchOutcome linkCheck(std::string_view, std::string_view, bool) override { return answer; }
    void setProxy(const std::string& host, int port) override {
        proxies.push_back(host + ":" + std::to_string(port));
    }
    bool keepsProxy() const override { return keeps; }
};

TEST(CheckRun, TheProxyBoxDecidesForEveryBackEndButTheResultPages) {
    struct Case {
        bool keeps, ticked, probeOk;
        std::vector<std::string> proxies;  // what the back end is told
        ProxyUse use;
    } cases[] = {
        // A paid service: a proxy tested earlier does not carry over to an unticked run.
        {false, false, true, {":0"}, ProxyUse::Direct},
        {false, true, true, {"p:3128"}, ProxyUse::Through},
        {false, true, false, {":3128"}, ProxyUse::Dropped},
        // The result pages keep the proxy their client was given.
        {true, false, true, {}, ProxyUse::Direct},
        {true, true, true, {"p:3128"}, ProxyUse::Through},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "keeps " << c.keeps << " ticked " << c.ticked
                                        << " probe " << c.probeOk);
        Bench b;
        ScriptedBackend backend;
        backend.keeps = c.keeps;
        b.backend = &backend;
        b.http.setProxy("tested.earlier", 8080);
        b.options.useProxy = c.ticked;
        b.options.proxyAddress = "p:3128";
        b.options.probeUrl = "http://probe/";
        b.http.answer = [&](const std::string&) {
            return c.probeOk ? FakeAnswer::page(kFound) : FakeAnswer::failure("dead");
        };
        const RunOutcome o = b.run({"a.ru"});
        EXPECT_EQ(o.end, RunEnd::Done);
        EXPECT_EQ(o.proxy, c.use);
        EXPECT_EQ(backend.proxies, c.proxies);
    }
}

TEST(CheckRun, AStopKeepsTheCountsOfTheRowsDone) {
    Bench b;
    ScriptedBackend backend;
    backend.answer = SearchOutcome::rowFailure("refused");
    b.backend = &backend;
    b.options.linkCheck = false;
    b.options.pauseRange = 5000;
    // The pause after the first row runs out, and a stop comes right after it.
    b.sleeper.onSleep = [&] {
        b.stop.request();
        return true;
    };
    const RunOutcome o = b.run({"a.ru", "b.ru"});
    EXPECT_EQ(o.end, RunEnd::Stopped);
    EXPECT_EQ(o.rowsDone, 1u);
    EXPECT_EQ(o.rowFailures, 1u);
    EXPECT_TRUE(o.message.empty());
}

TEST(CheckRun, ProxyTest) {
    FakeHttp http;
    http.setProxy("earlier", 1);
    EXPECT_EQ(testProxy("no colon", "http://probe/", http), ProxyTestResult::BadAddress);
    EXPECT_TRUE(http.calls.empty());
    EXPECT_EQ(http.proxyHost(), "earlier");

    EXPECT_EQ(testProxy("p:3128", "http://probe/", http), ProxyTestResult::Alive);
    http.answer = [](const std::string&) { return FakeAnswer::failure("refused"); };
    EXPECT_EQ(testProxy("dead:3128:x", "http://probe/", http), ProxyTestResult::Dead);
    EXPECT_EQ(http.proxyHost(), "dead");  // stays set after a failed test
    EXPECT_EQ(http.proxyPort(), 80);
    ASSERT_EQ(http.calls.size(), 2u);
    EXPECT_EQ(http.calls[1].proxyHost, "dead");
}

TEST(CheckRun, StopEndsTheRunKeepingDoneRows) {
    Bench b;
    b.sleeper.onSleep = [&] {
        b.stop.request();
        return false;
    };
    const RunOutcome o = b.run({"a.ru", "b.ru"}, {});
    EXPECT_EQ(o.end, RunEnd::Stopped);
    EXPECT_EQ(o.rowsDone, 1u);
    EXPECT_EQ(b.grid.cell(0, 1), "a.ru");
    EXPECT_EQ(b.http.calls.size(), 1u);

    // A request cut short by a stop is a stop, not a failure to report.
    Bench c;
    c.http.answer = [&](const std::string&) {
        c.stop.request();
        return FakeAnswer::failure("Stopped.");
    };
    const RunOutcome cut = c.run({"a.ru"}, {"x"});
    EXPECT_EQ(cut.end, RunEnd::Stopped);
    EXPECT_EQ(cut.message, "");
    // The check cut short says so in its cell; the row is not handed over as finished.
    EXPECT_EQ(c.grid.cell(1, 1), statusStopped());
    EXPECT_EQ(statusStopped(), "остановлено");
    EXPECT_TRUE(c.grid.done.empty());

    // A link check cut short after the page check answered: the page keeps its verdict.
    Bench d;
    d.http.answer = [&](const std::string& url) {
        if (url.find("%3C%3C") == std::string::npos) return FakeAnswer::page(kFound);
        d.stop.request();
        return FakeAnswer::failure("Stopped.");
    };
    EXPECT_EQ(d.run({"a.ru"}, {"x"}).end, RunEnd::Stopped);
    EXPECT_EQ(d.grid.cell(1, 1), statusInIndex());
    EXPECT_EQ(d.grid.cell(2, 1), statusStopped());
    EXPECT_TRUE(d.grid.done.empty());
}

// A stop from another thread ends a pause that would otherwise last an hour, and the flag wakes
// every waker registered by a request under way, once each; a waker whose registration is gone
// is not called again.
TEST(CheckRun, AStopEndsAPauseFromAnotherThread) {
    StopFlag stop;
    std::atomic<int> firstWakes{0}, secondWakes{0};
    StopFlag::Registration first = stop.addWaker([&] { ++firstWakes; });
    StopFlag::Registration second = stop.addWaker([&] { ++secondWakes; });
    StopFlagSleeper sleeper(stop);
    std::thread stopper([&] { stop.request(); });
    EXPECT_FALSE(sleeper.sleep(3'600'000));  // cut short
    stopper.join();
    EXPECT_EQ(firstWakes, 1);
    EXPECT_EQ(secondWakes, 1);
    first.reset();
    StopFlag::Registration moved = std::move(second);  // still registered, once
    stop.request();
    EXPECT_EQ(firstWakes, 1);
    EXPECT_EQ(secondWakes, 2);
    moved.reset();
    stop.request();
    EXPECT_EQ(secondWakes, 2);
    stop.reset();
    EXPECT_TRUE(sleeper.sleep(1));  // a pause that runs out is not a stop
}

TEST(LineLimit, AListLongerThanTheGridIsRefusedBeforeTheRun) {
    class HugeList final : public LineSource {
    public:
        explicit HugeList(std::size_t count) : m_count(count) {}
        std::size_t lineCount() const override { return m_count; }
        std::string line(std::size_t) const override { return "site.ru"; }

    private:
        std::size_t m_count;
    };
    constexpr std::size_t kIntMax = static_cast<std::size_t>(std::numeric_limits<int>::max());
    struct Case {
        std::size_t lines;
        bool refused;
    } cases[] = {
        {0, false},           {1, false},          {kIntMax - 1, false},
        {kIntMax, true},      {kIntMax + 1, true}, {std::numeric_limits<std::size_t>::max(), true},
    };
    EXPECT_EQ(maxPageLines(), kIntMax - 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const HugeList list(c.lines);
        const std::optional<Message> refusal = tooManyLines(list.lineCount());
        ASSERT_EQ(refusal.has_value(), c.refused);
        if (refusal) {
            EXPECT_EQ(messageText(*refusal, Language::Russian),
                      "Слишком длинный список страниц: " + std::to_string(c.lines) +
                          " строк, а в таблице результатов помещается не больше 2147483646.");
            // The run refuses it too, before it asks anything.
            RunBench b;
            const RunOutcome o = b.run(list, list);
            EXPECT_EQ(o.end, RunEnd::Failed);
            EXPECT_TRUE(b.fakeHttp.calls.empty());
            EXPECT_NE(o.message.find("too long"), std::string::npos) << o.message;
        }
    }
}
