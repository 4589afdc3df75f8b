// veldorik-check with --live: donor pages fetched from a loopback server, with the index checks
// and alone.

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>

#include "CliProcess.h"
#include "HostilePages.h"
#include "JsonLines.h"
#include "ScriptedServer.h"
#include "SearchApiServer.h"
#include "TestSupport.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

const std::string kLink = R"(<a href="https://www.mysite.ru/">Купить слона</a>)";

// A deferred run of the lists in `dir` with the live check of mysite.ru, its rows in JSON Lines
// in dir/out.
std::vector<std::string> deferredLiveRun(const SearchApiServer& search, const TempDir& dir) {
    // The caller must write dir/pages and dir/anchors before the run and read the rows from
    // dir/out, not from stdout. No API key is among the arguments: the callers give it in the
    // environment as VELDORIK_API_KEY. The polling step of 0.05 s and the high request rate keep
    // the wait for the deferred answers short.
    return {"--engine",
            "cloud",
            "--api-url",
            search.url("/v2/web/search"),
            "--folder-id",
            "b1g",
            "--deferred",
            "--operations-url",
            search.url("/operations"),
            "--poll-every",
            "0.05",
            "--rps",
            "100",
            "--format",
            "jsonl",
            "-o",
            dir.file("out"),
            "--live",
            "--target",
            "mysite.ru",
            dir.file("pages"),
            dir.file("anchors")};
}

}  // namespace

TEST(CliLive, UsageErrors) {
    TempDir dir;
    writeFile(dir.file("pages"), "a.ru\n");
    std::vector<std::string> tooMany;
    // Numbers 0 to 50 make 51 targets, one more than the limit of 50 that the message must name,
    // each a different site so that they can't be taken for repeats of one.
    for (int i = 0; i < 51; ++i)
        tooMany.insert(tooMany.end(), {"--target", "s" + std::to_string(i) + ".ru"});
    tooMany.insert(tooMany.end(), {"--live", dir.file("pages")});
    // tooMany has to stay the last case: the check right after the loop looks for "at most 50" in
    // the stderr left by the last run.
    const std::vector<std::string> bad[] = {
        {"--live", dir.file("pages")},
        {"--live", "--target", "", dir.file("pages")},
        {"--live", "--target", "ftp://mysite.ru", dir.file("pages")},
        {"--live", "--target"},
        tooMany,
    };
    for (const auto& args : bad) {
        // The failure message prints the last argument but one, so each case needs at least two
        // arguments; with a single one the unsigned index would wrap round.
        EXPECT_EQ(runCli(dir, args), 2) << args[args.size() - 2];
        EXPECT_TRUE(contains(readFile(dir.file("stderr")), "veldorik-check: "));
    }
    EXPECT_TRUE(contains(readFile(dir.file("stderr")), "at most 50"));
    // The loop only asked for the program's name in the message. The first case is run again here
    // to check that the missing option itself is named.
    EXPECT_EQ(runCli(dir, {"--live", dir.file("pages")}), 2);
    EXPECT_TRUE(contains(readFile(dir.file("stderr")), "--target SITE"));
}

TEST(CliLive, WithTheIndexChecksInEveryFormat) {
    ScriptedServer search(searchEngine());
    // /gone is asked for below but is not in this map, and the donor answers it with 404. The
    // nofollow link has its text in another letter case than the anchor list, and must be found
    // all the same.
    ScriptedServer donor(donorPages({
        {"/ok", httpResponse("<p>" + kLink)},
        {"/nofollow",
         httpResponse(R"(<a rel="nofollow" href="http://mysite.ru/x">купить СЛОНА</a>)")},
        {"/fails", httpResponse("", "", "HTTP/1.1 500 Internal Server Error")},
    }));
    TempDir dir;
    const std::string base = "http://" + donor.hostPort();
    // Five rows: four addresses and an empty line. The anchor list below has texts for rows 1 and
    // 2, empty lines for rows 3 and 4 and no line at all for row 5, so the run also covers lists
    // of unequal length.
    writeFile(dir.file("pages"),
              base + "/ok\n" + base + "/nofollow\n" + base + "/gone\n" + base + "/fails\n\n");
    writeFile(dir.file("anchors"), "Купить слона\nкупить слона\n\n\n");
    const std::vector<std::string> common = {
        "--search-host", search.hostPort(), "--pause-max",      "0", "--live", "--target",
        "mysite.ru",     dir.file("pages"), dir.file("anchors")};
    // The status is 3 because of /fails: a 500 is an error of the row. The 404 of /gone is a
    // verdict about the page and leaves the row without an error.
    ASSERT_EQ(runCli(dir, common), 3) << readFile(dir.file("stderr"));
    // Rows 3 and 4 have no anchor, so their link is "не проверялась" although their page is in the
    // index. The empty fifth row has no line in the text report, while CSV and JSON Lines below
    // keep it.
    EXPECT_EQ(readFile(dir.file("stdout")),
              base +
                  "/ok/Купить слона: страница - есть в индексе, ссылка - есть в индексе, "
                  "на странице - есть\r\n" +
                  base +
                  "/nofollow/купить слона: страница - есть в индексе, ссылка - есть в "
                  "индексе, на странице - есть, но nofollow\r\n" +
                  base +
                  "/gone: страница - есть в индексе, ссылка - не проверялась, на "
                  "странице - нет страницы (HTTP 404)\r\n" +
                  base +
                  "/fails: страница - есть в индексе, ссылка - не проверялась, на "
                  "странице - ошибка: HTTP 500\r\n");

    auto csv = common;
    // Putting the options first fixes their places: the output path is at index 3 here, and at
    // index 4 once --resume is put in front. The swaps of the path below count on that index.
    csv.insert(csv.begin(), {"--format", "csv", "-o", dir.file("out.csv")});
    ASSERT_EQ(runCli(dir, csv), 3) << readFile(dir.file("stderr"));
    const std::string written = readFile(dir.file("out.csv"));
    // The file must begin with the UTF-8 byte order mark. There are seven columns, the live one
    // just before the error.
    EXPECT_TRUE(written.starts_with(
        "\xEF\xBB\xBF"
        "Строка;Страница;Текст ссылки;Страница в Яше;Ссылка в Яше;На странице;Ошибка\r\n"
        "1;" +
        base + "/ok;Купить слона;есть в индексе;есть в индексе;есть;\r\n"))
        << written;
    // A failed fetch shows twice, as the live verdict and in the error column. The empty row keeps
    // its number and its six empty cells, so line numbers in the file still match the list.
    EXPECT_TRUE(
        contains(written, "4;" + base +
                              "/fails;;есть в индексе;не проверялась;ошибка: HTTP 500;HTTP 500\r\n"
                              "5;;;;;;\r\n"))
        << written;
    // A file with the live column goes on only with --live, and one without it only without.
    auto resumed = csv;
    resumed.insert(resumed.begin(), "--resume");
    const std::size_t before = donor.requests().size();
    // The file is already complete, so nothing is checked again: the status is 0 even though row 4
    // holds an error, the donor gets no new request and the file stays the same to the byte.
    ASSERT_EQ(runCli(dir, resumed), 0) << readFile(dir.file("stderr"));
    EXPECT_EQ(donor.requests().size(), before);
    EXPECT_EQ(readFile(dir.file("out.csv")), written);
    // The same resumed run with --live and --target left out. The columns would no longer fit
    // those of the file, so it must be refused as a usage error instead of adding rows of another
    // shape.
    std::vector<std::string> withoutLive = {
        "--resume",         "--format",        "csv",         "-o", dir.file("out.csv"),
        "--search-host",    search.hostPort(), "--pause-max", "0",  dir.file("pages"),
        dir.file("anchors")};
    EXPECT_EQ(runCli(dir, withoutLive), 2);
    EXPECT_TRUE(contains(readFile(dir.file("stderr")), "it was written with --live"));
    // Index 4 is the path after -o. The run that follows writes plain.csv without the live column,
    // so that the next two resumes can show both sides: accepted without --live, refused with it.
    withoutLive[4] = dir.file("plain.csv");
    ASSERT_EQ(runCli(dir, {"--format", "csv", "-o", dir.file("plain.csv"), "--search-host",
                           search.hostPort(), "--pause-max", "0", dir.file("pages"),
                           dir.file("anchors")}),
              0);
    ASSERT_EQ(runCli(dir, withoutLive), 0) << readFile(dir.file("stderr"));
    auto liveOnPlain = resumed;
    liveOnPlain[4] = dir.file("plain.csv");
    EXPECT_EQ(runCli(dir, liveOnPlain), 2);
    EXPECT_TRUE(contains(readFile(dir.file("stderr")), "it was written without --live"));

    auto jsonl = common;
    jsonl.insert(jsonl.begin(), {"--format", "jsonl"});
    ASSERT_EQ(runCli(dir, jsonl), 3) << readFile(dir.file("stderr"));
    const std::vector<nlohmann::json> rows = jsonLines(readFile(dir.file("stdout")));
    // The empty line counts as a row here, unlike in the text report.
    ASSERT_EQ(rows.size(), 5u);
    // A full live object for a page that answered. Lists with nothing in them are empty arrays and
    // values that are absent are null, so a reader of the rows finds each key whatever the page
    // held.
    const nlohmann::json& ok = rows[0]["live"];
    EXPECT_EQ(ok["url"], base + "/ok");
    EXPECT_EQ(ok["status"], 200);
    EXPECT_EQ(ok["redirects"], nlohmann::json::array());
    EXPECT_EQ(ok["verdict"], "есть");
    EXPECT_EQ(ok["links"], 1);
    EXPECT_EQ(ok["href"], "https://www.mysite.ru/");
    EXPECT_EQ(ok["anchor"], "Купить слона");
    EXPECT_EQ(ok["rel"], nlohmann::json::array());
    EXPECT_EQ(ok["in_noindex"], false);
    EXPECT_EQ(ok["robots"], nlohmann::json::array());
    EXPECT_TRUE(ok["canonical"].is_null());
    EXPECT_TRUE(ok["error"].is_null());
    EXPECT_EQ(rows[1]["live"]["rel"], nlohmann::json::array({"nofollow"}));
    // The 404 and the 500 are told apart: the first gives a verdict and no href, the second a null
    // verdict with its error, repeated at the top of the row.
    EXPECT_EQ(rows[2]["live"]["verdict"], "нет страницы (HTTP 404)");
    EXPECT_TRUE(rows[2]["live"]["href"].is_null());
    EXPECT_TRUE(rows[3]["live"]["verdict"].is_null());
    EXPECT_EQ(rows[3]["live"]["error"], "HTTP 500");
    EXPECT_EQ(rows[3]["error"], "HTTP 500");
    // The empty row has no live object at all, not one full of nulls.
    EXPECT_FALSE(rows[4].contains("live"));
}

// Alone, the live check sends no search query and wants no key, whatever back end is named.
TEST(CliLive, AloneAsksNoSearchService) {
    // This server is here only to be left alone: the run is pointed at it, and the count of its
    // requests at the end must be zero.
    ScriptedServer search(searchEngine());
    ScriptedServer donor(donorPages({{"/ok", httpResponse(kLink)}}));
    TempDir dir;
    writeFile(dir.file("pages"), "http://" + donor.hostPort() + "/ok\n");
    // No key is given in the environment although the engine is cloud. With --no-page and
    // --no-link there is nothing to ask the search service, so the missing key must not stop the
    // run.
    ASSERT_EQ(runCli(dir, {"--engine", "cloud", "--search-host", search.hostPort(), "--no-page",
                           "--no-link", "--live", "--target", "www.mysite.ru", "--pause-max", "0",
                           dir.file("pages")}),
              0)
        << readFile(dir.file("stderr"));
    // With no anchor list the address is followed by a slash and an empty text, and both index
    // verdicts say they were not checked.
    EXPECT_EQ(readFile(dir.file("stdout")),
              "http://" + donor.hostPort() +
                  "/ok/: страница - не проверялась, ссылка - не проверялась, на странице - "
                  "есть\r\n");
    EXPECT_EQ(search.requests().size(), 0u);
    // pageRequests leaves out the request for robots.txt, which the donor gets as well, so this
    // counts fetches of the page alone.
    EXPECT_EQ(pageRequests(donor.requests()).size(), 1u);
}

// A page the reader cannot finish in its CPU budget is that row's failure and the run goes on;
// Ctrl+C during a reading ends the run at once.
TEST(CliLive, APageTooSlowToReadFailsItsRowAndAStopEndsTheReading) {
    ScriptedServer search(searchEngine());
    // The slow page comes first in the list on purpose: the row of /ok after it shows that the run
    // goes on past the failure.
    ScriptedServer donor(donorPages(
        {{"/slow", httpResponse(manyAttributesPage(200'000))}, {"/ok", httpResponse(kLink)}}));
    TempDir dir;
    writeFile(dir.file("pages"),
              "http://" + donor.hostPort() + "/slow\nhttp://" + donor.hostPort() + "/ok\n");
    // The same arguments serve both runs, so the second is known to reach the slow page, which the
    // first has shown to use up the whole budget.
    const std::vector<std::string> args = {
        "--engine", "cloud",    "--search-host", search.hostPort(), "--no-page", "--no-link",
        "--live",   "--target", "www.mysite.ru", "--pause-max",     "0",         dir.file("pages")};
    ASSERT_EQ(runCli(dir, args), 3) << readFile(dir.file("stderr"));
    const std::string cells =
        ": страница - не проверялась, ссылка - не проверялась, на странице - ";
    // The budget is told as 5 s in the row's error, and the second row has its normal verdict.
    EXPECT_EQ(readFile(dir.file("stdout")),
              "http://" + donor.hostPort() + "/slow/" + cells +
                  "ошибка: страница не разобрана: разбор занял больше 5 с\r\n"
                  "http://" +
                  donor.hostPort() + "/ok/" + cells + "есть\r\n");

    Process p = startCli(dir, args);
    // A child process of the checker is the sign that the reading has begun. Without this wait the
    // signal could arrive during startup or the fetch, and the test would say nothing about
    // stopping a reading.
    ASSERT_TRUE(waitUntil([&] { return !childrenOf(p.pid).empty(); }, std::chrono::seconds(60),
                          "the checker to start reading the page"));
    kill(p.pid, SIGINT);
    // 130 is 128 plus 2, the number of SIGINT, the status shells give for a run ended by Ctrl+C.
    EXPECT_EQ(p.wait(std::chrono::seconds(30)), 130) << "the checker to end at Ctrl+C";
    // Had the reading gone on to its budget, the first row would be written as failed.
    EXPECT_EQ(readFile(dir.file("stdout")), "");
}

// The history keeps the live verdict: a link still on its page but no longer counted is a
// change, a link gone from its page a loss, for the summary, --fail-on-loss and the history's
// own listing.
TEST(CliLive, HistoryTellsALiveLinkLost) {
    // The mutex guards body, which the test changes between runs while the server's handler reads
    // it. Both are declared before the donor because its handler holds references to them: locals
    // are destroyed in reverse order, so the server goes first.
    std::mutex mutex;
    std::string body = kLink;
    // The path is not looked at: a request for robots.txt gets the page's body too. The loop
    // answers further requests on the same connection.
    ScriptedServer donor([&](Connection& c) {
        while (c.readRequest()) {
            const std::lock_guard lock(mutex);
            c.send(httpResponse(body));
        }
    });
    TempDir dir;
    writeFile(dir.file("pages"), "http://" + donor.hostPort() + "/ok\n");
    writeFile(dir.file("anchors"), "Купить слона\n");
    const auto run = [&](const std::string& page) {
        {
            // The lock covers only the change of the body. Held during runCli it would block the
            // donor's handler, and the checker would wait for a page that could not be sent.
            const std::lock_guard lock(mutex);
            body = page;
        }
        return runCli(
            dir, {"--no-page", "--no-link", "--live", "--target", "mysite.ru", "--pause-max", "0",
                  "--history", dir.file("history.sqlite3"), "--fail-on-loss", "--format", "jsonl",
                  dir.file("pages"), dir.file("anchors")});
    };
    // The first run has nothing to be compared with and only lays down the verdict "есть" for the
    // next one.
    ASSERT_EQ(run(kLink), 0) << readFile(dir.file("stderr"));
    // --fail-on-loss is given, yet the status is 0: the link is still on the page.
    ASSERT_EQ(run(R"(<a rel="nofollow" href="https://mysite.ru/">Купить слона</a>)"), 0)
        << "a link no longer counted is no loss: " << readFile(dir.file("stderr"));
    auto rows = jsonLines(readFile(dir.file("stdout")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["previous"]["live_verdict"], "есть") << rows[0];
    // The runs have --no-page, so the kept page verdict is null rather than some text meaning "not
    // checked".
    EXPECT_TRUE(rows[0]["previous"]["page_verdict"].is_null()) << rows[0];
    EXPECT_TRUE(contains(readFile(dir.file("stderr")),
                         "since the last check: 1 row changed, 0 pages lost, 0 links lost, "
                         "0 live links lost; "))
        << readFile(dir.file("stderr"));

    // The text stays but the link element is gone, so an anchor text alone must not pass for a
    // link. The status is 4, and the loss is counted from "есть, но nofollow", the verdict of the
    // run just before, not from the first one.
    ASSERT_EQ(run("<p>Купить слона</p>"), 4) << readFile(dir.file("stderr"));
    rows = jsonLines(readFile(dir.file("stdout")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["previous"]["live_verdict"], "есть, но nofollow") << rows[0];
    EXPECT_TRUE(contains(readFile(dir.file("stderr")),
                         "since the last check: 1 row changed, 0 pages lost, 0 links lost, "
                         "1 live link lost; "))
        << readFile(dir.file("stderr"));

    // The history's own listing, in its three forms.
    const auto history = [&](const std::string& format) {
        // EXPECT and not ASSERT, because the fatal macros of GoogleTest can't be used in a
        // function that returns a value.
        EXPECT_EQ(
            runCli(dir, {"history", "--history", dir.file("history.sqlite3"), "--format", format}),
            0)
            << readFile(dir.file("stderr"));
        return readFile(dir.file("stdout"));
    };
    const std::string text = history("text");
    // The current verdict comes first and the earlier ones follow in brackets, with the two index
    // checks told as not made.
    EXPECT_TRUE(contains(text,
                         ", на странице - нет ссылки (раньше: страница - не проверялась, "
                         "ссылка - не проверялась, на странице - есть, но nofollow, "))
        << text;
    const std::string csv = history("csv");
    // The live column stands between the link and the error as in a run's own CSV, and its earlier
    // value is the last column of the row.
    EXPECT_TRUE(contains(csv, "Ссылка в Яше;На странице;Ошибка;") &&
                contains(csv, ";Раньше ссылка;Раньше на странице\r\n"))
        << csv;
    // The two semicolons after "нет ссылки" are an empty error cell: a lost link is a verdict, not
    // a failure of the check.
    EXPECT_TRUE(contains(csv, ";нет ссылки;;") && contains(csv, ";есть, но nofollow\r\n")) << csv;
    rows = jsonLines(history("jsonl"));
    // Three runs were kept, but the listing has one row for the page and anchor: the latest state,
    // with the one before it under "previous".
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["live_verdict"], "нет ссылки") << rows[0];
    EXPECT_EQ(rows[0]["previous"]["live_verdict"], "есть, но nofollow") << rows[0];
}

// A bot wall in front of a page whose link was there is no loss: the row fails (exit 3 under
// --fail-on-loss, not 4) and the summary names the wall; a refresh is listed among the redirects.
TEST(CliLive, AWallIsNoLossAndARefreshIsARedirect) {
    std::mutex mutex;
    // Here the whole response is swapped and not just its body, since the wall needs its own
    // status line and header.
    std::string answer = httpResponse(kLink);
    ScriptedServer donor([&](Connection& c) {
        while (const auto head = c.readRequest()) {
            const std::lock_guard lock(mutex);
            // /new always has the link, so the refresh has somewhere to end. If it got the current
            // answer too, the refresh page would send the checker back to itself. The space after
            // the path keeps longer paths from matching.
            c.send(contains(*head, "GET /new ") ? httpResponse(kLink) : answer);
        }
    });
    TempDir dir;
    writeFile(dir.file("pages"), "http://" + donor.hostPort() + "/ok\n");
    writeFile(dir.file("anchors"), "Купить слона\n");
    const auto run = [&](const std::string& page) {
        {
            // As in the test above, the lock must be released before the checker starts, or the
            // donor could not answer it.
            const std::lock_guard lock(mutex);
            answer = page;
        }
        return runCli(
            dir, {"--no-page", "--no-link", "--live", "--target", "mysite.ru", "--pause-max", "0",
                  "--history", dir.file("history.sqlite3"), "--fail-on-loss", "--format", "jsonl",
                  dir.file("pages"), dir.file("anchors")});
    };
    ASSERT_EQ(run(httpResponse(kLink)), 0) << readFile(dir.file("stderr"));
    // Nothing was read of the page itself, so its link is neither there nor gone. That makes the
    // row a failed one, with status 3, where a page that answered without the link would give 4.
    ASSERT_EQ(run(httpResponse("<title>Just a moment...</title><script>window._cf_chl_opt={}"
                               "</script>",
                               "cf-mitigated: challenge\r\n", "HTTP/1.1 403 Forbidden")),
              3)
        << readFile(dir.file("stderr"));
    auto rows = jsonLines(readFile(dir.file("stdout")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0]["live"]["error"], "защита от роботов (Cloudflare, HTTP 403)") << rows[0];
    // The failed row is not counted as changed either, though its earlier verdict was "есть".
    EXPECT_TRUE(contains(readFile(dir.file("stderr")),
                         "pages behind bot walls: 1; since the last check: 0 rows changed, 0 "
                         "pages lost, 0 links lost, 0 live links lost; "))
        << readFile(dir.file("stderr"));

    // The last run read no page, and this one finds the link again behind the refresh. A return is
    // no loss, so the status is 0.
    ASSERT_EQ(run(httpResponse(R"(<html><meta http-equiv="refresh" content="0; url=/new">)")), 0)
        << readFile(dir.file("stderr"));
    rows = jsonLines(readFile(dir.file("stdout")));
    ASSERT_EQ(rows.size(), 1u);
    // A refresh has the word "refresh" where an HTTP redirect would have its number, and the
    // relative /new is listed as a full address on the donor's host.
    EXPECT_EQ(rows[0]["live"]["redirects"],
              nlohmann::json::parse(R"([{"status":"refresh","url":"http://)" + donor.hostPort() +
                                    R"(/new"}])"))
        << rows[0];
    EXPECT_EQ(rows[0]["live"]["verdict"], "есть") << rows[0];
}

// With deferred queries the rows are under way together: each page is fetched as its row is
// finished, in list order, and the rows are those of a run one at a time.
TEST(CliLive, BesideDeferredQueries) {
    SearchApiServer search;
    ScriptedServer donor(donorPages({
        {"/ok", httpResponse("<p>" + kLink)},
        {"/nofollow",
         httpResponse(R"(<a rel="nofollow" href="http://mysite.ru/x">купить СЛОНА</a>)")},
    }));
    TempDir dir;
    const std::string base = "http://" + donor.hostPort();
    writeFile(dir.file("pages"), base + "/ok\n" + base + "/nofollow\n");
    writeFile(dir.file("anchors"), "Купить слона\nкупить слона\n");
    // The cloud engine needs a key, unlike the live check alone, so the run gets one in its
    // environment.
    ASSERT_EQ(runCli(dir, deferredLiveRun(search, dir), {}, {"VELDORIK_API_KEY=k"}), 0)
        << readFile(dir.file("stderr"));
    const std::vector<nlohmann::json> rows = jsonLines(readFile(dir.file("out")));
    ASSERT_EQ(rows.size(), 2u);
    // The rows must come in the order of the list, whichever deferred answer was ready first.
    EXPECT_EQ(rows[0]["line"], 1);
    EXPECT_EQ(rows[0]["live"]["verdict"], "есть") << rows[0];
    EXPECT_EQ(rows[1]["live"]["verdict"], "есть, но nofollow") << rows[1];
}

// --user-agent names the live fetches only: the donor page gets the given text, the result
// pages and the search API keep their own; without it the program's own goes.
TEST(CliLive, UserAgentForTheDonorPagesOnly) {
    // The text ends in Cyrillic letters so that the test also shows the header goes out byte for
    // byte, without being converted or cut.
    const std::string agent = "Mozilla/5.0 (X11; Linux x86_64) Firefox/128.0 тест";
    ScriptedServer results(searchEngine());
    SearchApiServer api;
    ScriptedServer donor(donorPages({{"/ok", httpResponse(kLink)}}));
    TempDir dir;
    writeFile(dir.file("pages"), "http://" + donor.hostPort() + "/ok\n");
    writeFile(dir.file("anchors"), "Купить слона\n");
    // The index checks are left on here: both search back ends have to be asked, or there would be
    // no requests to compare with the donor's.
    const std::vector<std::string> live = {
        "--pause-max",  "0",   "--live",          "--target",         "mysite.ru",
        "--user-agent", agent, dir.file("pages"), dir.file("anchors")};
    auto html = live;
    html.insert(html.begin(), {"--search-host", results.hostPort()});
    ASSERT_EQ(runCli(dir, html), 0) << readFile(dir.file("stderr"));
    auto cloud = live;
    cloud.insert(cloud.begin(), {"--engine", "cloud", "--api-url", api.url("/v2/web/search"),
                                 "--folder-id", "b1g"});
    ASSERT_EQ(runCli(dir, cloud, {}, {"VELDORIK_API_KEY=k"}), 0) << readFile(dir.file("stderr"));

    // Each run asks the page and its host's robots.txt, with the same User-Agent.
    ASSERT_EQ(pageRequests(donor.requests()).size(), 2u);
    // Two runs, each with one request for the page and one for robots.txt, make four.
    ASSERT_EQ(donor.requests().size(), 4u);
    for (const std::string& head : donor.requests())
        EXPECT_TRUE(contains(head, "\r\nUser-Agent: " + agent + "\r\n")) << head;
    // Each loop is guarded by a check that there is something to loop over; with no requests it
    // would pass without having looked at anything.
    ASSERT_FALSE(results.requests().empty());
    for (const std::string& head : results.requests()) EXPECT_FALSE(contains(head, agent)) << head;
    ASSERT_FALSE(api.seen().empty());
    for (const SeenRequest& r : api.seen()) EXPECT_FALSE(contains(r.head, agent)) << r.head;

    // Without it, the program's own.
    ASSERT_EQ(runCli(dir, {"--no-page", "--no-link", "--live", "--target", "mysite.ru",
                           dir.file("pages")}),
              0);
    // The third run adds one page request to the two before it, so the last request seen by the
    // donor belongs to the run without --user-agent. The version after "Veldorik/" is left out, so
    // a new release does not break the check.
    ASSERT_EQ(pageRequests(donor.requests()).size(), 3u);
    EXPECT_TRUE(
        contains(donor.requests().back(), "\r\nUser-Agent: Mozilla/5.0 (compatible; Veldorik/"))
        << donor.requests().back();

    // An empty text would leave the header with no value, and a line break would end it and begin
    // another one, so both must be refused as usage errors that name the option.
    for (const std::string& bad : {std::string(), std::string("a\r\nX-Injected: 1")}) {
        EXPECT_EQ(runCli(dir, {"--live", "--target", "mysite.ru", "--user-agent", bad,
                               dir.file("pages")}),
                  2)
            << bad;
        EXPECT_TRUE(contains(readFile(dir.file("stderr")), "--user-agent")) << bad;
    }
}

// Rows whose live checks fail are counted as failed rows while the deferred queries of later rows
// are still being answered: the count is the run's one, told in the exit status and the summary
// (this run goes through the ThreadSanitizer stage, where a count changed from two threads at
// once ends it).
TEST(CliLive, FailingLiveChecksBesideDeferredQueries) {
    SearchApiServer search;
    ScriptedServer donor(donorPages({{"/ok", httpResponse("<p>" + kLink)}}));
    TempDir dir;
    const std::string base = "http://" + donor.hostPort();
    // Port 1 of the loopback address: nothing listens there, the fetch fails.
    const std::string closed = "http://127.0.0.1:1";
    std::string pages, anchors;
    // Odd numbers go to the closed port and even ones to the donor: rows 2, 4 and 6 fail, with
    // rows 3 and 5 between them whose fetches succeed. Failures and good rows thus take turns
    // while the queries of later rows are pending.
    for (int i = 0; i < 6; ++i) {
        pages += (i % 2 ? closed + "/p" + std::to_string(i) : base + "/ok") + "\n";
        anchors += "купить слона\n";
    }
    writeFile(dir.file("pages"), pages);
    writeFile(dir.file("anchors"), anchors);
    // EXPECT lets the test go on after a wrong status, so the rows and the summary are still there
    // to show what went wrong.
    EXPECT_EQ(runCli(dir, deferredLiveRun(search, dir), {}, {"VELDORIK_API_KEY=k"}), 3)
        << readFile(dir.file("stderr"));
    const std::vector<nlohmann::json> rows = jsonLines(readFile(dir.file("out")));
    ASSERT_EQ(rows.size(), 6u);
    // Lines are counted from 1 and the failed rows keep their places in the list.
    for (std::size_t i = 0; i < rows.size(); ++i) EXPECT_EQ(rows[i]["line"], i + 1);
    const std::string err = readFile(dir.file("stderr"));
    // The "; " before the number is part of the match, so that 13 or 23 rows would not pass for 3.
    EXPECT_NE(err.find("; 3 rows with errors; "), std::string::npos) << err;
}

// A donor with a Cyrillic name (found at loopback) is read under every locale: the checker
// hands libcurl its ASCII name, which no character set of the locale changes, on the redirect
// to another Cyrillic name too.
TEST(CliLive, ACyrillicDonorIsReadUnderEveryLocale) {
    // The start page redirects with a relative, percent-encoded path, which has to be joined to
    // the Cyrillic host the request was made with.
    ScriptedServer donor(
        donorPages({{"/", httpResponse("", "Location: /%D1%81%D0%BB%D0%BE%D0%BD\r\n",
                                       "HTTP/1.1 301 Moved Permanently")},
                    {"/%D1%81%D0%BB%D0%BE%D0%BD", httpResponse(kLink)}}));
    const std::string port = std::to_string(donor.port());
    // All the Cyrillic names lead to loopback, so it is the port that chooses the server: any name
    // with this port reaches the donor, and the other server is reached by its own port.
    const std::string elephants = "блог-о-слонах.рф:" + port;
    TempDir dir;
    // The second donor is sent on by a redirect that names another Cyrillic host.
    ScriptedServer mover(
        donorPages({{"/", httpResponse("", "Location: http://слон.рф:" + port + "/\r\n",
                                       "HTTP/1.1 302 Found")}}));
    writeFile(dir.file("pages"),
              "http://" + elephants + "/\nhttp://слоны.рф:" + std::to_string(mover.port()) + "/\n");
    // KOI8-R is the telling case: it writes Cyrillic letters in other bytes than UTF-8, so a host
    // name converted by way of the locale would come out different there.
    for (const char* locale :
         {"LC_ALL=C", "LC_ALL=C.UTF-8", "LC_ALL=ru_RU.UTF-8", "LC_ALL=ru_RU.KOI8-R"}) {
        SCOPED_TRACE(locale);
        // The preloaded library makes the names resolve to loopback, so no real name server is
        // needed. The macro with its path is joined to the variable's name at run time.
        EXPECT_EQ(runCli(dir,
                         {"--no-page", "--no-link", "--no-history", "--live", "--target",
                          "www.mysite.ru", "--format", "jsonl", dir.file("pages")},
                         {},
                         {locale, std::string("LD_PRELOAD=") + VELDORIK_LOOPBACK_NAMES,
                          // under AddressSanitizer the names come before its runtime
                          "ASAN_OPTIONS=verify_asan_link_order=0"}),
                  0)
            << readFile(dir.file("stderr"));
        const std::string out = readFile(dir.file("stdout"));
        std::vector<nlohmann::json> rows;
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);)
            rows.push_back(nlohmann::json::parse(line));
        ASSERT_EQ(rows.size(), 2u) << out;
        for (const nlohmann::json& row : rows) {
            EXPECT_EQ(row["live"]["verdict"], "есть") << row.dump();
        }
        // The address is the one after the redirect: the host stays in Cyrillic as it was typed,
        // not in its ASCII form, while the path stays percent-encoded.
        EXPECT_EQ(rows[0]["live"]["url"], "http://" + elephants + "/%D1%81%D0%BB%D0%BE%D0%BD")
            << rows[0].dump();
        // Two redirects in a row: from слоны.рф to the root of слон.рф at the donor's port, then
        // from that root to the encoded path. The host of the second step is kept in the final
        // address.
        EXPECT_EQ(rows[1]["live"]["url"], "http://слон.рф:" + port + "/%D1%81%D0%BB%D0%BE%D0%BD")
            << rows[1].dump();
    }
}

// --robot-view: the page asked a second time as YandexBot, whose own reading counts; robots.txt
// asked as YandexBot too. The row's live object and the history keep both, and the report ends
// in their columns. Without --live it is warned of.
TEST(CliLive, RobotViewAndRobotsTxtKept) {
    // Four answers from one handler: robots.txt and the page, each in a form for YandexBot and a
    // form for everyone else. They all differ, so each value below tells which of the four
    // requests it came from.
    ScriptedServer donor([](Connection& c) {
        while (const auto head = c.readRequest()) {
            const bool bot = contains(*head, "YandexBot/3.0");
            // rfind from position 0 is a test of how the request begins, and the space after the
            // name matches robots.txt only.
            if (head->rfind("GET /robots.txt ", 0) == 0)
                c.send(httpResponse(bot ? "User-agent: Yandex\nDisallow: /ok\n"
                                        : "User-agent: *\nDisallow: /"));
            else
                c.send(httpResponse(
                    bot ? R"(<a rel="nofollow" href="https://mysite.ru/">Купить слона</a>)"
                        : kLink));
        }
    });
    TempDir dir;
    writeFile(dir.file("pages"), "http://" + donor.hostPort() + "/ok\n");
    writeFile(dir.file("anchors"), "Купить слона\n");
    ASSERT_EQ(runCli(dir, {"--no-page", "--no-link", "--live", "--target", "mysite.ru",
                           "--robot-view", "--pause-max", "0", "--format", "jsonl", "--history",
                           dir.file("h.sqlite3"), dir.file("pages"), dir.file("anchors")}),
              0)
        << readFile(dir.file("stderr"));
    const auto rows = jsonLines(readFile(dir.file("stdout")));
    ASSERT_EQ(rows.size(), 1u);
    const nlohmann::json& live = rows[0]["live"];
    // The verdict joins the robot's own reading, where the link is nofollow, with the robots.txt
    // rule. The people's page alone would have given a plain "есть".
    EXPECT_EQ(live["verdict"], "есть, но nofollow, страница закрыта в robots.txt") << live;
    EXPECT_EQ(live["robots_txt"]["rule"], "Disallow: /ok") << live;
    EXPECT_EQ(live["robots_txt"]["group"], "Yandex") << live;
    EXPECT_EQ(live["robot_view"]["verdict"], "есть, но nofollow") << live;
    EXPECT_EQ(live["rel"], nlohmann::json::array()) << "the people's link stays the row's";
    ASSERT_EQ(runCli(dir, {"history", "--history", dir.file("h.sqlite3"), "--format", "jsonl"}), 0);
    const auto kept = jsonLines(readFile(dir.file("stdout")));
    ASSERT_EQ(kept.size(), 1u);
    // The history has these objects at the top of its row, not under "live" as the run's own rows
    // do.
    EXPECT_EQ(kept[0]["robots_txt"]["rule"], "Disallow: /ok") << kept[0];
    EXPECT_EQ(kept[0]["robot_view"]["verdict"], "есть, но nofollow") << kept[0];

    // Without it: one fetch a page, robots.txt with the program's User-Agent, no robot's view.
    ASSERT_EQ(runCli(dir, {"--no-page", "--no-link", "--live", "--target", "mysite.ru",
                           "--pause-max", "0", "--format", "jsonl", "--no-history",
                           dir.file("pages"), dir.file("anchors")}),
              0);
    const auto plain = jsonLines(readFile(dir.file("stdout")));
    ASSERT_EQ(plain.size(), 1u);
    // Asked without the robot's name, robots.txt has only the group "*", whose "Disallow: /"
    // covers /ok as it covers each path. The nofollow is gone from the verdict, since the robot's
    // page was not fetched.
    EXPECT_EQ(plain[0]["live"]["verdict"], "есть, но страница закрыта в robots.txt") << plain[0];
    EXPECT_EQ(plain[0]["live"]["robots_txt"]["group"], "*") << plain[0];
    EXPECT_FALSE(plain[0]["live"].contains("robot_view")) << plain[0];

    // The search host answers nothing: the run fails, and the warning was said first.
    (void)runCli(dir, {"--robot-view", "--no-history", "--pause-max", "0", "--search-host",
                       "127.0.0.1:1", dir.file("pages"), dir.file("anchors")});
    EXPECT_TRUE(
        contains(readFile(dir.file("stderr")), "warning: --robot-view is used only with --live"))
        << readFile(dir.file("stderr"));
}
