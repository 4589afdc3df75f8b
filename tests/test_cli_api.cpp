// veldorik-check with the API back ends: its options, a run against a loopback search service,
// the exit status of rows that failed alone, and a key that never shows.

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "CliProcess.h"
#include "ScriptedServer.h"
#include "SearchApiServer.h"
#include "TestSupport.h"

using namespace veldorik::test;

namespace {

constexpr const char* kKey = "AQVN-cli-secret-7Hq2";
const std::string kKeyEnv = std::string("VELDORIK_API_KEY=") + kKey;

// The key's bytes are in none of the outputs.
void expectNoKey(const TempDir& dir, const std::vector<std::string>& files) {
    for (const auto& f : files)
        EXPECT_EQ(readFile(dir.file(f)).find(kKey), std::string::npos)
            << f << ": " << readFile(dir.file(f));
}

}  // namespace

TEST(CliApi, BadEngineOptionsExitTwoSayingWhatToFix) {
    TempDir dir;
    writeFile(dir.file("pages"), "a.ru\n");
    writeFile(dir.file("j.pending"), "not JSON\n");
    const std::string pages = dir.file("pages");
    const struct {
        std::vector<std::string> args;
        std::vector<std::string> env;
        const char* says;
    } cases[] = {
        {{"--engine", "bing", pages}, {kKeyEnv}, "--engine is html, cloud or xml"},
        {{"--engine", "cloud", pages}, {kKeyEnv}, "folder ID is missing"},
        {{"--engine", "cloud", "--folder-id", "f", pages}, {}, "VELDORIK_API_KEY"},
        {{"--engine", "xml", pages}, {kKeyEnv}, "URL template is missing"},
        {{"--engine", "xml", "--api-url", "http://127.0.0.1:1/x?q=1", pages}, {kKeyEnv}, "{query}"},
        {{"--engine", "xml", "--api-url", "ftp://h/{query}", pages}, {kKeyEnv}, "http://"},
        {{"--engine", "cloud", "--folder-id", "f", "--search-type", "de", pages},
         {kKeyEnv},
         "ru, com or tr"},
        {{"--engine", "cloud", "--folder-id", "f", "--rps", "0", pages}, {kKeyEnv}, "--rps"},
        {{"--engine", "cloud", "--folder-id", "f", "--region", "msk", pages},
         {kKeyEnv},
         "--region"},
        {{"--folder-id", "f", pages}, {kKeyEnv}, "--folder-id needs --engine cloud or xml"},
        {{"--engine", "cloud", "--folder-id", "f", "--api-key-file", dir.file("none"), pages},
         {},
         "key file"},
        {{"--engine", "cloud", "--folder-id", "f", "--api-key", kKey, pages},
         {},
         "unknown option --api-key"},
        // A key and a token together: which one was meant is not for the checker to guess.
        {{"--engine", "cloud", "--folder-id", "f", pages},
         {kKeyEnv, "VELDORIK_IAM_TOKEN=t1.token"},
         "give one of them"},
        {{"--engine", "cloud", "--folder-id", "f", "--iam-token-file", dir.file("none"), pages},
         {},
         "cannot read the token file"},
        {{"--engine", "xml", "--api-url", "http://h/x?query={query}", "--iam-token-file",
          dir.file("pages"), pages},
         {kKeyEnv},
         "--iam-token-file is for --engine cloud only"},
        {{"--engine", "cloud", "--folder-id", "f", pages}, {}, "VELDORIK_IAM_TOKEN"},
        {{"--engine", "cloud", "--folder-id", "f", "--per-hour", "0", pages},
         {kKeyEnv},
         "--per-hour"},
        {{"--engine", "cloud", "--folder-id", "f", "--retry-codes", "101,,110", pages},
         {kKeyEnv},
         "--retry-codes wants"},
        {{"--engine", "cloud", "--folder-id", "f", "--retry-codes", "101,15", pages},
         {kKeyEnv},
         "cannot hold 15"},
        {{"--retry-codes", "101", pages}, {}, "--retry-codes needs --engine cloud or xml"},
        {{"--engine", "cloud", "--folder-id", "f", "--price", "1.234", pages},
         {kKeyEnv},
         "--price wants rubles for 1,000 queries"},
        {{"--engine", "cloud", "--folder-id", "f", "--price", "-5", pages},
         {kKeyEnv},
         "--price wants rubles for 1,000 queries"},
        {{"--price", "30.5", pages}, {}, "--price needs --engine cloud or xml"},
        {{"--engine", "cloud", "--folder-id", "f", "--max-in-flight", "0", pages},
         {kKeyEnv},
         "--max-in-flight wants a number of queries from 1 to 32"},
        {{"--engine", "cloud", "--folder-id", "f", "--max-in-flight", "33", pages},
         {kKeyEnv},
         "--max-in-flight wants a number of queries from 1 to 32"},
        {{"--max-in-flight", "2", pages}, {}, "--max-in-flight needs --engine cloud or xml"},
        {{"--deferred", "--format", "csv", "-o", dir.file("o"), pages},
         {},
         "--deferred, --operations-url and --poll-every are for --engine cloud only"},
        {{"--engine", "xml", "--api-url", "http://h/x?query={query}", "--deferred", "--format",
          "csv", "-o", dir.file("o"), pages},
         {kKeyEnv},
         "are for --engine cloud only"},
        {{"--engine", "cloud", "--folder-id", "f", "--deferred", pages},
         {kKeyEnv},
         "--deferred needs -o FILE and --format csv or jsonl"},
        {{"--engine", "cloud", "--folder-id", "f", "--deferred", "-o", dir.file("o"), pages},
         {kKeyEnv},
         "--deferred needs -o FILE and --format csv or jsonl"},
        {{"--engine", "cloud", "--folder-id", "f", "--poll-every", "5", pages},
         {kKeyEnv},
         "--operations-url and --poll-every go with --deferred"},
        {{"--engine", "cloud", "--folder-id", "f", "--deferred", "--poll-every", "0", "--format",
          "csv", "-o", dir.file("o"), pages},
         {kKeyEnv},
         "--poll-every wants seconds"},
        {{"--engine", "cloud", "--folder-id", "f", "--deferred-wait", "2h", pages},
         {kKeyEnv},
         "--deferred-wait goes with --deferred"},
        {{"--engine", "cloud", "--folder-id", "f", "--deferred", "--deferred-wait", "13h",
          "--format", "csv", "-o", dir.file("o"), pages},
         {kKeyEnv},
         "--deferred-wait wants a time from 1 second to 12 hours, such as 90, 90s, 30m or 2h, "
         "not '13h'"},
        {{"--engine", "cloud", "--folder-id", "f", "--deferred", "--deferred-wait", "2d",
          "--format", "csv", "-o", dir.file("o"), pages},
         {kKeyEnv},
         "--deferred-wait wants a time"},
        {{"--engine", "cloud", "--folder-id", "f", "--deferred", "--operations-url", "ftp://h",
          "--format", "csv", "-o", dir.file("o"), pages},
         {kKeyEnv},
         "--operations-url wants an http:// or https:// address"},
        {{"--engine", "cloud", "--folder-id", "f", "--deferred", "--resume", "--format", "csv",
          "-o", dir.file("j"), pages},
         {kKeyEnv},
         "is not a journal of deferred queries"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(runCli(dir, c.args, {}, c.env), 2) << c.says;
        const std::string err = readFile(dir.file("stderr"));
        EXPECT_NE(err.find(c.says), std::string::npos) << err;
    }
}

TEST(CliApi, CloudRunWritesVerdictsAndExitsThreeOnARefusedRow) {
    SearchApiServer server;
    TempDir dir;
    writeFile(dir.file("pages"), "found.ru\nabsent.ru\nrefused.ru\n");
    writeFile(dir.file("anchors"), "купить слона\n\n\n");
    const std::vector<std::string> args = {"--engine",
                                           "cloud",
                                           "--api-url",
                                           server.url("/v2/web/search"),
                                           "--folder-id",
                                           "b1g",
                                           "-o",
                                           dir.file("out"),
                                           dir.file("pages"),
                                           dir.file("anchors")};
    ASSERT_EQ(runCli(dir, args, {}, {kKeyEnv}), 3) << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("out")),
              "found.ru/купить слона: страница - есть в индексе, ссылка - есть в индексе\r\n"
              "absent.ru: страница - нет в индексе, ссылка - не проверялась\r\n"
              "refused.ru: страница - ошибка: Задан пустой поисковый запрос (код 2), "
              "ссылка - не проверялась\r\n");
    // The loopback service speaks plain HTTP: the checker says the key travels unencrypted.
    // Before the run it says the most paid queries the run may send (a link query and three
    // page queries) and their price.
    EXPECT_EQ(withoutSummary(readFile(dir.file("stderr"))),
              "veldorik-check: warning: the search service's address is plain HTTP: the key goes "
              "to it unencrypted\n"
              "veldorik-check: this run sends at most 4 paid queries for 3 lines: 1.95 RUB at 488 "
              "RUB per 1,000 (--price)\n");
    // The first row's link query found the page: its page query was not sent.
    EXPECT_EQ(server.seen().size(), 3u);
    expectNoKey(dir, {"out", "stdout", "stderr"});

    writeFile(dir.file("pages"), "found.ru\n");
    ASSERT_EQ(runCli(dir, args, {}, {kKeyEnv}), 0) << readFile(dir.file("stderr"));
}

TEST(CliApi, XmlKeyFromFileNeverShows) {
    SearchApiServer server;
    TempDir dir;
    writeFile(dir.file("pages"), "found.ru\nunauth.ru\nnever.ru\n");
    writeFile(dir.file("key"), std::string(kKey) + "\r\nsecond line\n");
    const std::string tmpl = server.url("/xml/") + "{key}?user=12&key={key}&query={query}";
    // One query at a time: the run stops at the failure before never.ru is asked.
    ASSERT_EQ(runCli(dir, {"--engine", "xml", "--api-url", tmpl, "--api-key-file", dir.file("key"),
                           "--max-in-flight", "1", "--no-link", "-o", dir.file("out"),
                           dir.file("pages")}),
              1);
    EXPECT_EQ(readFile(dir.file("out")),
              "found.ru/: страница - есть в индексе, ссылка - не проверялась\r\n");
    const std::string err = readFile(dir.file("stderr"));
    EXPECT_NE(err.find("refused the credentials (HTTP 401)"), std::string::npos) << err;
    // The key went out where the template put it, the first line only.
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(
        seen[0].target.rfind("/xml/" + std::string(kKey) + "?user=12&key=" + kKey + "&query=", 0),
        0u);
    expectNoKey(dir, {"out", "stdout", "stderr"});

    // Nobody listens: the message shows the address with the key masked.
    const std::string dead = "http://127.0.0.1:1/xml/{key}?key={key}&query={query}";
    ASSERT_EQ(runCli(dir,
                     {"--engine", "xml", "--api-url", dead, "--no-link", "-o", dir.file("out"),
                      dir.file("pages")},
                     {}, {kKeyEnv}),
              1);
    EXPECT_NE(readFile(dir.file("stderr")).find("http://127.0.0.1:1/xml/***"), std::string::npos)
        << readFile(dir.file("stderr"));
    expectNoKey(dir, {"out", "stdout", "stderr"});
}

TEST(CliApi, TokenFromTheEnvironmentGoesAsBearerAndNeverShows) {
    SearchApiServer server;
    TempDir dir;
    const std::string token = "t1.9euelZq-cli-token-Xk2";
    writeFile(dir.file("pages"), "found.ru\necho.ru\nnever.ru\n");
    const std::vector<std::string> args = {
        "--engine",    "cloud", "--api-url",     server.url("/v2/web/search"),
        "--folder-id", "b1g",   "--no-link",     "--max-in-flight",
        "1",           "-o",    dir.file("out"), dir.file("pages")};
    ASSERT_EQ(runCli(dir, args, {}, {"VELDORIK_IAM_TOKEN=" + token}), 1);
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(headerValue(seen[0].head, "Authorization"), "Bearer " + token);
    const std::string err = readFile(dir.file("stderr"));
    EXPECT_NE(err.find("yc iam create-token"), std::string::npos) << err;
    for (const char* f : {"out", "stdout", "stderr"})
        EXPECT_EQ(readFile(dir.file(f)).find(token), std::string::npos) << f;

    // From a file: the first line.
    writeFile(dir.file("token"), token + "\r\nsecond\n");
    writeFile(dir.file("pages"), "found.ru\n");
    std::vector<std::string> fromFile = args;
    fromFile.insert(fromFile.begin(), {"--iam-token-file", dir.file("token")});
    ASSERT_EQ(runCli(dir, fromFile), 0) << readFile(dir.file("stderr"));
    EXPECT_EQ(headerValue(server.seen().back().head, "Authorization"), "Bearer " + token);
}

TEST(CliApi, RegionWithTheComSearchTypeIsLeftOutWithAWarning) {
    SearchApiServer server;
    TempDir dir;
    writeFile(dir.file("pages"), "found.ru\n");
    ASSERT_EQ(
        runCli(dir,
               {"--engine", "cloud", "--api-url", server.url("/v2/web/search"), "--folder-id",
                "b1g", "--search-type", "com", "--region", "213", "--no-link", dir.file("pages")},
               {}, {kKeyEnv}),
        0)
        << readFile(dir.file("stderr"));
    EXPECT_EQ(withoutSummary(readFile(dir.file("stderr"))),
              "veldorik-check: warning: --region is left out: the service ranks by region for "
              "the ru and tr search types only\n"
              "veldorik-check: warning: the search service's address is plain HTTP: the key goes "
              "to it unencrypted\n"
              "veldorik-check: this run sends at most 1 paid query for 1 line: 0.49 RUB at 488 "
              "RUB per 1,000 (--price)\n");
    ASSERT_EQ(server.seen().size(), 1u);
    EXPECT_EQ(server.seen()[0].body.find("region"), std::string::npos) << server.seen()[0].body;
}

TEST(CliApi, APhraseOnlyInIncomingLinksReachesEveryFormatAndTheSummary) {
    SearchApiServer server;
    TempDir dir;
    writeFile(dir.file("pages"), "bylinks.ru\nfound.ru\n");
    writeFile(dir.file("anchors"), "купить слона\nкупить слона\n");
    // One query at a time: the request ids below are numbered in the order sent.
    const std::vector<std::string> base = {
        "--engine", "xml", "--api-url", server.url("/xml?query={query}"), "--max-in-flight", "1"};
    const auto run = [&](const std::string& format) {
        std::vector<std::string> args = base;
        args.insert(args.end(), {"--format", format, "-o", dir.file("out." + format),
                                 dir.file("pages"), dir.file("anchors")});
        EXPECT_EQ(runCli(dir, args), 0) << readFile(dir.file("stderr"));
        return readFile(dir.file("out." + format));
    };
    EXPECT_EQ(run("text"),
              "bylinks.ru/купить слона: страница - есть в индексе, ссылка - только во входящих "
              "ссылках\r\n"
              "found.ru/купить слона: страница - есть в индексе, ссылка - есть в индексе\r\n");
    EXPECT_NE(readFile(dir.file("stderr"))
                  .find("links: 1 in the index, 0 not, 1 only in incoming links;"),
              std::string::npos)
        << readFile(dir.file("stderr"));
    EXPECT_NE(run("csv").find("1;bylinks.ru;купить слона;есть в индексе;только во входящих "
                              "ссылках;\r\n"),
              std::string::npos);
    const std::string jsonl = run("jsonl");
    const auto first = nlohmann::json::parse(jsonl.substr(0, jsonl.find('\n')));
    EXPECT_EQ(first["link_verdict"], "только во входящих ссылках");
    EXPECT_EQ(first["page_verdict"], "есть в индексе");
    // Each query's evidence holds the answer's x-request-id beside the document's reqid: this
    // run's first request is the server's fifth, after the two runs of two before (each link
    // query returned its page, which is so in the index without a page query).
    EXPECT_EQ(first["queries"][0]["request_id"], "rid-5");
    EXPECT_EQ(first["queries"].size(), 1u);
    EXPECT_EQ(first["queries"][0]["check"], "link");
    EXPECT_EQ(first["page_from"], "link");
    EXPECT_TRUE(first["queries"][0].contains("reqid"));
}

// A Turkish list through the search API: the query carries the letters as typed (never "?"),
// and every output format gives them back; only a Windows-1251 text file cannot hold them, and
// then the rows that lost letters are named. The result pages cannot be asked in these letters:
// their rows fail, and the run says so in its exit status.
TEST(CliApi, TextOutsideWindows1251StaysWholeOrIsNamed) {
    SearchApiServer server;
    TempDir dir;
    writeFile(dir.file("pages"), "şarkı.com.tr/güzel\nfound.ru\n");
    writeFile(dir.file("anchors"), "güzel şarkı sözleri\nкупить слона\n");
    const std::vector<std::string> base = {
        "--engine",    "cloud", "--search-type",   "tr", "--api-url", server.url("/v2/web/search"),
        "--folder-id", "b1g",   "--max-in-flight", "1"};
    const auto run = [&](const std::vector<std::string>& more, const std::string& out) {
        std::vector<std::string> args = base;
        args.insert(args.end(), more.begin(), more.end());
        args.insert(args.end(), {"-o", dir.file(out), dir.file("pages"), dir.file("anchors")});
        EXPECT_EQ(runCli(dir, args, {}, {kKeyEnv}), 0) << readFile(dir.file("stderr"));
        return readFile(dir.file(out));
    };
    const std::string text = run({}, "out.txt");
    EXPECT_EQ(text,
              "şarkı.com.tr/güzel/güzel şarkı sözleri: страница - есть в индексе, ссылка - есть "
              "в индексе\r\n"
              "found.ru/купить слона: страница - есть в индексе, ссылка - есть в индексе\r\n");
    // One link query a row: each found its page.
    const auto seen = server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_NE(seen[0].queryText.find("\"güzel şarkı sözleri\""), std::string::npos)
        << seen[0].queryText;
    for (const auto& r : seen) EXPECT_EQ(r.queryText.find('?'), std::string::npos) << r.queryText;

    EXPECT_NE(run({"--format", "csv"}, "out.csv").find("1;şarkı.com.tr/güzel;güzel şarkı sözleri;"),
              std::string::npos);
    const std::string jsonl = run({"--format", "jsonl"}, "out.jsonl");
    const auto first = nlohmann::json::parse(jsonl.substr(0, jsonl.find('\n')));
    EXPECT_EQ(first["anchor"], "güzel şarkı sözleri");
    EXPECT_EQ(first["page"], "şarkı.com.tr/güzel");

    // Windows-1251 lists and results file: what the service says in Turkish cannot be written
    // whole there, so that row holds '?' and is named; the Russian one is whole.
    writeFile(dir.file("pages"), "refused.ru\nfound.ru\n");
    writeFile(dir.file("anchors"), "\n" + cp("купить слона") + "\n");
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--encoding", "cp1251", "-o", dir.file("out.1251"), dir.file("pages"),
                             dir.file("anchors")});
    EXPECT_EQ(runCli(dir, args, {}, {kKeyEnv}), 3) << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(dir.file("out.1251")),
              cp("refused.ru: страница - ошибка: Bo? arama sorgusu (код 2), ссылка - не "
                 "проверялась\r\nfound.ru/купить слона: страница - есть в индексе, ссылка - есть "
                 "в индексе\r\n"));
    EXPECT_NE(readFile(dir.file("stderr"))
                  .find("veldorik-check: warning: line 1: ş cannot be written in Windows-1251 and "
                        "stand as '?'\n"),
              std::string::npos)
        << readFile(dir.file("stderr"));
}

TEST(CliApi, ResultPagesCannotBeAskedOutsideWindows1251) {
    ScriptedServer server(answerAlways(httpResponse("<html>results</html>")));
    TempDir dir;
    writeFile(dir.file("pages"), "site.com.tr\nsite.ru\n");
    writeFile(dir.file("anchors"), "güzel\nслон\n");
    ASSERT_EQ(runCli(dir, {"--search-host", server.hostPort(), "--pause-max", "0", "--format",
                           "jsonl", "-o", dir.file("out"), dir.file("pages"), dir.file("anchors")}),
              3)
        << readFile(dir.file("stderr"));
    const std::string jsonl = readFile(dir.file("out"));
    const auto first = nlohmann::json::parse(jsonl.substr(0, jsonl.find('\n')));
    EXPECT_EQ(first["page_verdict"], "есть в индексе");
    EXPECT_EQ(first["link_verdict"], "ошибка: в Windows-1251 нет символов ü, запрос не отправлен");
    EXPECT_EQ(first["anchor"], "güzel");
    EXPECT_EQ(server.requests().size(), 3u);  // the Turkish link query was never sent
}

// A paid run says before it begins the most it may send and cost, and after it what it sent
// against asking everything; the evidence says which verdicts were known without a query.
TEST(CliApi, APaidRunTellsItsCostAndAsksOnlyWhatItMustKnow) {
    SearchApiServer server;
    TempDir dir;
    writeFile(dir.file("pages"), "found.ru\nfound.ru\nabsent.ru\nabsent.ru\nfound.ru\n");
    writeFile(dir.file("anchors"), "a\nb\nx\ny\na\n");
    ASSERT_EQ(runCli(dir,
                     {"--engine", "xml", "--api-url", server.url("/xml?query={query}"), "--price",
                      "30,5", "--max-in-flight", "1", "--format", "jsonl", "-o", dir.file("out"),
                      dir.file("pages"), dir.file("anchors")},
                     {}, {kKeyEnv}),
              0)
        << readFile(dir.file("stderr"));
    const std::string err = readFile(dir.file("stderr"));
    // Two pages and four page-and-anchor pairs: six different queries at most.
    EXPECT_NE(err.find("veldorik-check: this run sends at most 6 paid queries for 5 lines: 0.18 "
                       "RUB at 30.5 RUB per 1,000 (--price)\n"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("; 4 requests; paid queries: 4 sent, 10 asking everything; "),
              std::string::npos)
        << err;
    std::vector<std::string> asked;
    for (const SeenRequest& r : server.seen()) asked.push_back(r.queryText);
    EXPECT_EQ(asked,
              (std::vector<std::string>{
                  "\"a\" url:found.ru | url:www.found.ru", "\"b\" url:found.ru | url:www.found.ru",
                  "\"x\" url:absent.ru | url:www.absent.ru", "url:absent.ru | url:www.absent.ru"}));

    std::vector<nlohmann::json> rows;
    const std::string jsonl = readFile(dir.file("out"));
    for (std::size_t at = 0; at < jsonl.size(); at = jsonl.find('\n', at) + 1)
        rows.push_back(nlohmann::json::parse(jsonl.substr(at, jsonl.find('\n', at) - at)));
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[0]["page_from"], "link");
    EXPECT_EQ(rows[1]["page_from"], "link");
    EXPECT_EQ(rows[1]["page_from_line"], 1);
    EXPECT_EQ(rows[2]["queries"][1]["check"], "page");
    EXPECT_EQ(rows[3]["link_from"], "page");
    EXPECT_EQ(rows[3]["link_from_line"], 3);
    EXPECT_EQ(rows[3]["link_verdict"], "нет в индексе");
    EXPECT_EQ(rows[4]["link_from_line"], 1);
    EXPECT_EQ(rows[4]["link_verdict"], "есть в индексе");
    EXPECT_TRUE(rows[4]["queries"].empty());
}

// With queries in flight, a stop writes every row already finished, also those after a row that
// was not; the file's line numbers let --resume ask only the lines missing.
TEST(CliApi, AnInterruptWithQueriesInFlightKeepsEveryFinishedRowForAResume) {
    SearchApiServer server;
    TempDir dir;
    writeFile(dir.file("pages"), "stall.ru\nfound1.ru\nfound2.ru\nfound3.ru\n");
    const std::vector<std::string> args = {"--engine",
                                           "xml",
                                           "--api-url",
                                           server.url("/xml?query={query}"),
                                           "--no-link",
                                           "--max-in-flight",
                                           "2",
                                           "--format",
                                           "jsonl",
                                           "-o",
                                           dir.file("out"),
                                           dir.file("pages")};
    const auto linesIn = [&] {
        std::set<std::size_t> lines;
        const std::string jsonl = readFile(dir.file("out"));
        for (std::size_t at = 0; at < jsonl.size(); at = jsonl.find('\n', at) + 1)
            lines.insert(nlohmann::json::parse(jsonl.substr(at, jsonl.find('\n', at) - at))["line"]
                             .get<std::size_t>());
        return lines;
    };
    Process p = startCli(dir, args, {}, {kKeyEnv});
    // One lane holds the stalled line 1; the other asked lines 2, 3 and 4 one after another, so
    // 2 and 3 are finished once 4 has been asked.
    ASSERT_TRUE(waitUntil([&] { return server.seen().size() >= 4; }, std::chrono::seconds(60),
                          "the fourth line's query"));
    kill(p.pid, SIGINT);
    EXPECT_EQ(p.wait(), 130);
    std::set<std::size_t> lines = linesIn();
    EXPECT_EQ(lines.count(1), 0u);
    EXPECT_EQ(lines.count(2), 1u);
    EXPECT_EQ(lines.count(3), 1u);

    // Resumed with line 1 answered now: only the lines missing are asked.
    writeFile(dir.file("pages"), "found0.ru\nfound1.ru\nfound2.ru\nfound3.ru\n");
    std::vector<std::string> resume = args;
    resume.insert(resume.begin(), "--resume");
    const std::size_t before = server.seen().size();
    ASSERT_EQ(runCli(dir, resume, {}, {kKeyEnv}), 0) << readFile(dir.file("stderr"));
    EXPECT_EQ(server.seen().size() - before, 4 - lines.size());
    EXPECT_EQ(linesIn(), (std::set<std::size_t>{1, 2, 3, 4}));
}

// The checker's arguments for a deferred run on the loopback service, polled 50 ms apart,
// followed by `more`.
std::vector<std::string> deferredRun(const SearchApiServer& server, std::vector<std::string> more) {
    std::vector<std::string> args = {
        "--engine", "cloud",      "--api-url",        server.url("/v2/web/search"), "--folder-id",
        "b1g",      "--deferred", "--operations-url", server.url("/operations/"),   "--poll-every",
        "0.05"};
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// Deferred: each query is submitted to the search path with "Async" and its operation polled
// until done; the verdicts are those of synchronous queries, an operation's error is classed as
// the same answer would be, and polls are not paid queries.
TEST(CliApi, DeferredQueriesAreSubmittedOnceAndPolledUntilDone) {
    SearchApiServer server;
    TempDir dir;
    writeFile(dir.file("pages"), "found.ru\nabsent.ru\nrefused.ru\n");
    writeFile(dir.file("anchors"), "купить слона\n\n\n");
    ASSERT_EQ(runCli(dir,
                     deferredRun(server, {"--rps", "100", "--format", "csv", "-o", dir.file("out"),
                                          dir.file("pages"), dir.file("anchors")}),
                     {}, {kKeyEnv}),
              3)
        << readFile(dir.file("stderr"));
    const std::string out = readFile(dir.file("out"));
    EXPECT_NE(out.find("есть в индексе"), std::string::npos) << out;
    EXPECT_NE(out.find("нет в индексе"), std::string::npos) << out;
    EXPECT_NE(out.find("(код 2)"), std::string::npos) << out;
    const std::string err = readFile(dir.file("stderr"));
    // The deferred price: four queries at most, at 30.5 RUB per 1,000.
    EXPECT_NE(err.find("this run sends at most 4 paid queries for 3 lines: 0.12 RUB at 30.5 RUB "
                       "per 1,000 (--price)"),
              std::string::npos)
        << err;
    std::size_t submitted = 0, polls = 0;
    for (const SeenRequest& r : server.seen()) {
        if (r.method == "POST") {
            EXPECT_EQ(r.target, "/v2/web/searchAsync");
            ++submitted;
        } else {
            EXPECT_EQ(r.target.rfind("/operations/op-", 0), 0u) << r.target;
            EXPECT_EQ(headerValue(r.head, "Authorization"), std::string("Api-Key ") + kKey);
            ++polls;
        }
    }
    // The link query of the first line found its page: three queries, each polled twice.
    EXPECT_EQ(submitted, 3u);
    EXPECT_EQ(polls, 6u);
    EXPECT_NE(err.find("deferred queries: 3 submitted, 3 answered"), std::string::npos) << err;
    // The run is complete: no operation is left to collect.
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.pending")));
    expectNoKey(dir, {"out", "stdout", "stderr", "out.pending"});
}

// A deferred run submits the link queries of every line before it waits for any answer, then
// the page queries of the lines whose link was not found: two rounds, whatever --max-in-flight.
// The service answers nothing before the first round is all in.
TEST(CliApi, ADeferredRunAsksInTwoRoundsLinksFirst) {
    SearchApiServer server;
    server.holdOperationsUntil(3);
    TempDir dir;
    writeFile(dir.file("pages"), "found.ru\nabsent.ru\nc.ru\nabsent.ru\n");
    writeFile(dir.file("anchors"), "слон\nслон\nслон\nслоны\n");
    ASSERT_EQ(
        runCli(dir,
               deferredRun(server, {"--rps", "100", "--max-in-flight", "1", "--format", "jsonl",
                                    "-o", dir.file("out"), dir.file("pages"), dir.file("anchors")}),
               {}, {kKeyEnv}),
        0)
        << readFile(dir.file("stderr"));
    std::vector<std::string> submitted;
    for (const SeenRequest& r : server.seen())
        if (r.method == "POST") submitted.push_back(r.queryText);
    // The fourth line's page is the second's: it waits for that answer and asks nothing.
    ASSERT_EQ(submitted.size(), 4u);
    // A query as "link P" (the quoted anchor first) or "page P".
    const auto asked = [](const std::string& q) {
        const std::size_t url = q.find("url:") + 4;
        return std::string(q.front() == '"' ? "link " : "page ") +
               q.substr(url, q.find(' ', url) - url);
    };
    std::set<std::string> firstRound;
    for (std::size_t i = 0; i < 3; ++i) firstRound.insert(asked(submitted[i]));
    EXPECT_EQ(firstRound, (std::set<std::string>{"link found.ru", "link absent.ru", "link c.ru"}));
    EXPECT_EQ(asked(submitted[3]), "page absent.ru");
    std::vector<nlohmann::json> rows;
    std::istringstream out(readFile(dir.file("out")));
    for (std::string line; std::getline(out, line);) rows.push_back(nlohmann::json::parse(line));
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[1]["page_verdict"], "нет в индексе");
    EXPECT_EQ(rows[3]["link_verdict"], "нет в индексе");
    EXPECT_EQ(rows[3]["link_from"], "page");
}

TEST(CliApi, ADeferredOperationsErrorIsClassedAsTheSameAnswerWouldBe) {
    SearchApiServer server;
    TempDir dir;
    writeFile(dir.file("pages"), "unauth.ru\n");
    EXPECT_EQ(
        runCli(dir,
               deferredRun(server, {"--format", "jsonl", "-o", dir.file("out"), dir.file("pages")}),
               {}, {kKeyEnv}),
        1)
        << readFile(dir.file("stderr"));
    const std::string err = readFile(dir.file("stderr"));
    EXPECT_NE(err.find("Unknown api key"), std::string::npos) << err;
}

// An operation of an earlier run that the service no longer knows (its poll answers 404) has no
// result to collect, however young: a resumed run submits its query again instead of failing
// on it for ever.
TEST(CliApi, AResumeSubmitsAgainAnOperationTheServiceForgot) {
    TempDir dir;
    writeFile(dir.file("pages"), "found.ru\n");
    {
        SearchApiServer first;
        std::vector<std::string> args =
            deferredRun(first, {"--format", "jsonl", "-o", dir.file("out"), dir.file("pages")});
        *(std::find(args.begin(), args.end(), "--poll-every") + 1) = "600";
        Process p = startCli(dir, args, Launch{}, "", {kKeyEnv});
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir.file("out.pending")); },
                              std::chrono::seconds(60), "the journal of the submitted query"))
            << readFile(dir.file("stderr"));
        kill(p.pid, SIGINT);
        EXPECT_EQ(p.wait(), 130);
    }
    SearchApiServer second;  // knows none of the first one's operations
    ASSERT_EQ(runCli(dir,
                     deferredRun(second, {"--resume", "--format", "jsonl", "-o", dir.file("out"),
                                          dir.file("pages")}),
                     {}, {kKeyEnv}),
              0)
        << readFile(dir.file("stderr"));
    const std::string err = readFile(dir.file("stderr"));
    EXPECT_NE(err.find("the deferred operation op-1 is no longer known to the service: its query "
                       "is submitted again"),
              std::string::npos)
        << err;
    std::size_t submitted = 0;
    for (const SeenRequest& r : second.seen()) submitted += r.method == "POST";
    EXPECT_EQ(submitted, 1u);
    EXPECT_EQ(nlohmann::json::parse(readFile(dir.file("out")))["page_verdict"], "есть в индексе");
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.pending")));
}

// An operation done with an error is over: its query is submitted again by the rules of a
// synchronous answer of the same class (overloaded, the quota spent: after a wait), at most twice,
// each submission a paid query counted in the summary; a poll is never repeated for it.
TEST(CliApi, ADeferredOperationDoneWithAnErrorIsSubmittedAgainAtMostTwice) {
    const struct {
        const char* page;
        int exit;
        std::size_t submissions;
        const char* told;
    } cases[] = {
        // HTTP 429 once (RESOURCE_EXHAUSTED), then found.
        {"throttle.ru", 0, 2,
         "paid queries: 2 sent, 1 asking everything; deferred: 2 submitted, 0 collected from the "
         "journal, 0 given up; "},
        // HTTP 500 always (INTERNAL): three submissions, then the run fails.
        {"down.ru", 1, 3, "The search service is still overloaded after 3 tries (HTTP 500)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.page);
        SearchApiServer server;
        TempDir dir;
        writeFile(dir.file("pages"), std::string(c.page) + "\n");
        EXPECT_EQ(runCli(dir,
                         deferredRun(server, {"--format", "jsonl", "-o", dir.file("out"),
                                              dir.file("pages")}),
                         {}, {kKeyEnv}),
                  c.exit)
            << readFile(dir.file("stderr"));
        const std::string err = readFile(dir.file("stderr"));
        EXPECT_NE(err.find(c.told), std::string::npos) << err;
        std::size_t submitted = 0, polls = 0;
        for (const SeenRequest& r : server.seen()) (r.method == "POST" ? submitted : polls) += 1;
        EXPECT_EQ(submitted, c.submissions);
        // Each operation is polled twice by this service (not done, then done): none again.
        EXPECT_EQ(polls, 2 * c.submissions);
    }
}

// Every deferred run's summary tells what it submitted, what it collected from the journal and
// what it gave up on, right after the paid queries, and counts every request it sent, polls too;
// a synchronous run's summary has no such part.
TEST(CliApi, ADeferredRunsSummaryTellsWhatItSubmittedAndCollected) {
    SearchApiServer server;
    TempDir dir;
    writeFile(dir.file("pages"), "found.ru\nabsent.ru\n");
    ASSERT_EQ(
        runCli(dir,
               deferredRun(server, {"--format", "csv", "-o", dir.file("out"), dir.file("pages")}),
               {}, {kKeyEnv}),
        0)
        << readFile(dir.file("stderr"));
    std::string err = readFile(dir.file("stderr"));
    // Two submissions, each operation polled twice by this service.
    EXPECT_EQ(server.seen().size(), 6u);
    EXPECT_NE(err.find("; 6 requests; paid queries: 2 sent, 2 asking everything; deferred: 2 "
                       "submitted, 0 collected from the journal, 0 given up; "),
              std::string::npos)
        << err;
    ASSERT_EQ(runCli(dir,
                     {"--engine", "cloud", "--api-url", server.url("/v2/web/search"), "--folder-id",
                      "b1g", "--format", "csv", "-o", dir.file("sync"), dir.file("pages")},
                     {}, {kKeyEnv}),
              0)
        << readFile(dir.file("stderr"));
    err = readFile(dir.file("stderr"));
    EXPECT_NE(err.find("paid queries: 2 sent, 2 asking everything; "), std::string::npos) << err;
    EXPECT_EQ(err.find("deferred:"), std::string::npos) << err;
}

// A deferred run stopped while it waits keeps its paid operations in FILE.pending; --resume
// polls them without submitting their queries again, unless the service no longer keeps them
// (12 hours). A run without --resume does not overwrite them.
TEST(CliApi, AStoppedDeferredRunIsCollectedByAResumeWithoutPayingAgain) {
    for (const bool old : {false, true}) {
        SCOPED_TRACE(old ? "a journal older than 12 hours" : "a fresh journal");
        SearchApiServer server;
        TempDir dir;
        writeFile(dir.file("pages"), "found.ru\n");
        const auto args = [&](const char* pollEvery) {
            return std::vector<std::string>{"--engine",
                                            "cloud",
                                            "--api-url",
                                            server.url("/v2/web/search"),
                                            "--folder-id",
                                            "b1g",
                                            "--deferred",
                                            "--operations-url",
                                            server.url("/operations"),
                                            "--poll-every",
                                            pollEvery,
                                            "--format",
                                            "jsonl",
                                            "-o",
                                            dir.file("out"),
                                            dir.file("pages")};
        };
        const auto submissions = [&] {
            std::size_t n = 0;
            for (const SeenRequest& r : server.seen()) n += r.method == "POST";
            return n;
        };
        Process p = startCli(dir, args("600"), Launch{}, "", {kKeyEnv});
        ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir.file("out.pending")); },
                              std::chrono::seconds(60), "the journal of the submitted query"))
            << readFile(dir.file("stderr"));
        kill(p.pid, SIGINT);
        EXPECT_EQ(p.wait(), 130);
        ASSERT_TRUE(std::filesystem::exists(dir.file("out.pending")));
        EXPECT_EQ(submissions(), 1u);

        // Without --resume the paid operations are not thrown away.
        EXPECT_EQ(runCli(dir, args("0.05"), {}, {kKeyEnv}), 2);
        EXPECT_NE(readFile(dir.file("stderr")).find("--resume"), std::string::npos);

        if (old) {
            // The journal's version line, then its one operation.
            std::istringstream journal(readFile(dir.file("out.pending")));
            std::string version, line;
            std::getline(journal, version);
            std::getline(journal, line);
            EXPECT_EQ(nlohmann::json::parse(version), (nlohmann::json{{"version", 2}}));
            nlohmann::json entry = nlohmann::json::parse(line);
            const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                std::chrono::system_clock::now().time_since_epoch());
            entry["submitted"] = (now - std::chrono::hours(13)).count();
            writeFile(dir.file("out.pending"), version + "\n" + entry.dump() + "\n");
        }
        std::vector<std::string> resume = args("0.05");
        resume.insert(resume.begin(), "--resume");
        const std::size_t sentBefore = server.seen().size();
        ASSERT_EQ(runCli(dir, resume, {}, {kKeyEnv}), 0) << readFile(dir.file("stderr"));
        const std::string err = readFile(dir.file("stderr"));
        EXPECT_EQ(submissions(), old ? 2u : 1u);
        EXPECT_EQ(err.find("older than 12 hours") != std::string::npos, old) << err;
        // What the resumed run paid for, what it collected of the earlier run's, and the
        // requests it sent itself: its polls, and a submission only when it made one.
        const std::size_t sent = server.seen().size() - sentBefore;
        EXPECT_EQ(sent, old ? 3u : 2u);
        EXPECT_NE(err.find("; " + std::to_string(sent) + " requests; " +
                           (old ? "paid queries: 1 sent, 1 asking everything; deferred: 1 "
                                  "submitted, 0 collected from the journal, 0 given up; "
                                : "paid queries: 0 sent, 1 asking everything; deferred: 0 "
                                  "submitted, 1 collected from the journal, 0 given up; ")),
                  std::string::npos)
            << err;
        const nlohmann::json row = nlohmann::json::parse(readFile(dir.file("out")));
        EXPECT_EQ(row["page_verdict"], "есть в индексе") << row;
        EXPECT_FALSE(std::filesystem::exists(dir.file("out.pending")));
    }
}

// A deferred run whose operations are never done ends: each is given up --deferred-wait after
// its submission as its row's failure, counted in the summary, whose requests are every request
// the run sent; off a terminal the progress is a line a minute at most, the last one at the end.
TEST(CliApi, ADeferredRunWhoseOperationsAreNeverDoneEnds) {
    SearchApiServer server;
    TempDir dir;
    writeFile(dir.file("pages"), "found.ru\nunanswered.ru\nabsent.ru\nunanswered-too.ru\n");
    EXPECT_EQ(runCli(dir,
                     deferredRun(server, {"--deferred-wait", "1", "--format", "csv", "-o",
                                          dir.file("out"), dir.file("pages")}),
                     {}, {kKeyEnv}),
              3)
        << readFile(dir.file("stderr"));
    const std::string out = readFile(dir.file("out"));
    EXPECT_NE(out.find("found.ru;;есть в индексе"), std::string::npos) << out;
    EXPECT_NE(out.find("absent.ru;;нет в индексе"), std::string::npos) << out;
    for (const char* page : {"unanswered.ru", "unanswered-too.ru"})
        EXPECT_NE(out.find(std::string(page) + ";;ошибка: сервис не вернул ответ за 1 с"),
                  std::string::npos)
            << out;
    const std::string err = readFile(dir.file("stderr"));
    EXPECT_NE(err.find("; 2 rows with errors; " + std::to_string(server.seen().size()) +
                       " requests; paid queries: 4 sent, 4 asking everything; deferred: 4 "
                       "submitted, 0 collected from the journal, 2 given up; "),
              std::string::npos)
        << err;
    std::size_t progressLines = 0;
    for (std::size_t at = err.find("deferred queries: "); at != std::string::npos;
         at = err.find("deferred queries: ", at + 1))
        ++progressLines;
    EXPECT_LE(progressLines, 2u) << err;
    EXPECT_NE(err.find("deferred queries: 4 submitted, 2 answered, 2 given up\n"),
              std::string::npos)
        << err;
    EXPECT_FALSE(std::filesystem::exists(dir.file("out.pending")));
}

// A run stopped while its operation waits leaves it in the journal; the resumed run gives it up
// by the time of its submission, without paying for it again, and its summary counts the polls
// it sent, not the earlier run's submission.
TEST(CliApi, AResumedRunGivesUpAnEarlierRunsOperationWithoutPayingAgain) {
    SearchApiServer server;
    TempDir dir;
    writeFile(dir.file("pages"), "unanswered.ru\n");
    const auto args = [&](bool resume) {
        std::vector<std::string> a =
            deferredRun(server, {"--deferred-wait", "1", "--format", "jsonl", "-o", dir.file("out"),
                                 dir.file("pages")});
        if (resume) a.insert(a.begin(), "--resume");
        return a;
    };
    Process p = startCli(dir, args(false), Launch{}, "", {kKeyEnv});
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(dir.file("out.pending")); },
                          std::chrono::seconds(60), "the journal of the submitted query"))
        << readFile(dir.file("stderr"));
    kill(p.pid, SIGINT);
    EXPECT_EQ(p.wait(), 130);
    const std::size_t sentBefore = server.seen().size();
    ASSERT_EQ(runCli(dir, args(true), {}, {kKeyEnv}), 3) << readFile(dir.file("stderr"));
    const std::string err = readFile(dir.file("stderr"));
    std::size_t submitted = 0;
    for (const SeenRequest& r : server.seen()) submitted += r.method == "POST";
    EXPECT_EQ(submitted, 1u);
    const std::size_t polls = server.seen().size() - sentBefore;
    EXPECT_GE(polls, 1u);
    // One poll when the resumed run's first one already finds the wait over: "1 request".
    EXPECT_NE(err.find("; " + std::to_string(polls) + (polls == 1 ? " request" : " requests") +
                       "; paid queries: 0 sent, 1 asking everything; deferred: 0 "
                       "submitted, 1 collected from the journal, 1 given up; "),
              std::string::npos)
        << err;
    EXPECT_NE(readFile(dir.file("out")).find("сервис не вернул ответ за 1 с"), std::string::npos);
}

namespace {

// A deferred search service on loopback that answers every submission with `submission` and
// every poll of an operation with `poll`, byte for byte.
ScriptedServer::Handler operationService(std::string submission, std::string poll) {
    return [submission = std::move(submission), poll = std::move(poll)](Connection& c) {
        while (const std::optional<std::string> head = c.readRequest()) {
            const std::string length = headerValue(*head, "Content-Length");
            if (!length.empty() && !c.readBody(std::stoul(length))) return;
            const bool submitted = head->rfind("POST ", 0) == 0;
            if (!c.send(httpResponse(submitted ? submission : poll,
                                     "Content-Type: application/json\r\n")))
                return;
        }
    };
}

}  // namespace

// An operation answer with a field of the wrong type is its query's failure, told in words that
// say what is wrong, as any answer that is not a search result is: the run ends as the run's
// rules say (1: the service's answers cannot be read; 3: the service refused this query alone),
// with its summary, and never with an abort.
TEST(CliApi, AMalformedOperationIsAFailureNotAnAbort) {
    const std::string pending = R"({"done": false, "id": "op-1"})";
    const std::string results = base64Encode(resultsDocument({"https://found.ru/"}));
    struct Case {
        std::string name, submission, poll;
        int status;
        std::string said;
    };
    const Case cases[] = {
        {"done a string", pending, R"({"done": "true", "id": "op-1"})", 1,
         "malformed operation: field done is not a boolean"},
        {"error a string", pending, R"({"done": true, "id": "op-1", "error": "overloaded"})", 1,
         "malformed operation: field error is not an object"},
        {"error code a string", pending,
         R"({"done": true, "id": "op-1", "error": {"code": "8", "message": "quota"}})", 1,
         "malformed operation: field error.code is not an integer"},
        {"error without a code", pending,
         R"({"done": true, "id": "op-1", "error": {"message": "quota"}})", 1,
         "malformed operation: field error.code is missing"},
        {"error message a number", pending,
         R"({"done": true, "id": "op-1", "error": {"code": 8, "message": 8}})", 1,
         "malformed operation: field error.message is not a string"},
        {"done without a response", pending, R"({"done": true, "id": "op-1"})", 1,
         "malformed operation: field response is missing"},
        {"response an array", pending, R"({"done": true, "id": "op-1", "response": []})", 1,
         "malformed operation: field response is not an object"},
        {"rawData a number", pending,
         R"({"done": true, "id": "op-1", "response": {"rawData": 12}})", 1,
         "malformed operation: field response.rawData is not a string"},
        {"rawData not base64", pending,
         R"({"done": true, "id": "op-1", "response": {"rawData": "<yandexsearch/>"}})", 1,
         "\"rawData\" is not base64"},
        {"id a number", R"({"done": false, "id": 7})", pending, 1,
         "malformed operation: field id is not a string"},
        {"submission not JSON", "<html>busy</html>", pending, 1,
         "malformed operation: not a JSON object"},
        {"poll not JSON", pending, "[1, 2", 1, "malformed operation: not a JSON object"},
        // Well formed: the service refused this query's text, and the run goes on.
        {"query refused", pending,
         R"({"done": true, "id": "op-1", "error": {"code": 3, "message": "Request validation )"
         R"(error", "details": [{"fieldViolations": [{"field": "query.queryText", )"
         R"("description": "Query text is too long"}]}]}})",
         3, "Query text is too long"},
        {"done", pending,
         R"({"done": true, "id": "op-1", "response": {"rawData": ")" + results + R"("}})", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(operationService(c.submission, c.poll));
        TempDir dir;
        writeFile(dir.file("pages"), "found.ru\n");
        const std::string base = "http://" + server.hostPort();
        EXPECT_EQ(
            runCli(dir,
                   {"--engine", "cloud", "--api-url", base + "/v2/web/search", "--folder-id", "b1g",
                    "--deferred", "--operations-url", base + "/operations", "--poll-every", "0.05",
                    "--no-link", "--format", "jsonl", "-o", dir.file("out"), dir.file("pages")},
                   {}, {kKeyEnv}),
            c.status);
        const std::string err = readFile(dir.file("stderr"));
        // A run's failure is told on standard error, a row's in its record.
        const std::string told = c.status == 3 ? readFile(dir.file("out")) : err;
        EXPECT_NE(told.find(c.said), std::string::npos) << told;
        EXPECT_NE(err.find(" rows done; pages: "), std::string::npos) << "no summary: " << err;
        EXPECT_EQ(err.find("terminate"), std::string::npos) << err;
        // A malformed answer is not asked again: every submission is paid for.
        std::size_t submissions = 0;
        for (const std::string& head : server.requests())
            submissions += head.rfind("POST ", 0) == 0;
        EXPECT_EQ(submissions, 1u);
    }
}

// One run per output: a run with -o FILE holds FILE.lock while it lives, the process id inside,
// and removes it at the end. A second run on the same file, deferred or not, exits 2 at once,
// naming the file and the holder, and sends nothing; a lock file that no process holds (its run
// was killed) is taken over.
TEST(CliApi, ASecondRunOnTheSameOutputExitsTwoAndSendsNothing) {
    SearchApiServer server;
    TempDir dir;
    writeFile(dir.file("pages"), "found.ru\n");
    const std::string out = dir.file("out");
    std::vector<std::string> deferred =
        deferredRun(server, {"--format", "jsonl", "-o", out, dir.file("pages")});
    *(std::find(deferred.begin(), deferred.end(), "--poll-every") + 1) = "600";
    Process first = startCli(dir, deferred, Launch{}, "", {kKeyEnv});
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(out + ".pending"); },
                          std::chrono::seconds(60), "the first run's submitted query"))
        << readFile(dir.file("stderr"));
    EXPECT_EQ(readFile(out + ".lock"), std::to_string(first.pid) + "\n");
    const std::size_t sent = server.seen().size();

    const std::vector<std::string> synchronous = {
        "--engine",    "cloud", "--api-url",      server.url("/v2/web/search"),
        "--folder-id", "b1g",   "--format",       "jsonl",
        "-o",          out,     dir.file("pages")};
    TempDir second;  // its standard error apart from the first run's
    for (const auto& args : {deferred, synchronous}) {
        EXPECT_EQ(runCli(second, args, {}, {kKeyEnv}), 2);
        EXPECT_EQ(readFile(second.file("stderr")),
                  "veldorik-check: " + out + " is being written by another run (process " +
                      std::to_string(first.pid) + ", which holds " + out +
                      ".lock); wait for it to end\n");
    }
    EXPECT_EQ(server.seen().size(), sent);
    kill(first.pid, SIGINT);
    EXPECT_EQ(first.wait(), 130);
    EXPECT_FALSE(std::filesystem::exists(out + ".lock"));

    // A killed run's lock file holds a process id, but no lock: the next run takes it over.
    writeFile(out + ".lock", "4194301\n");
    deferred.insert(deferred.begin(), "--resume");
    *(std::find(deferred.begin(), deferred.end(), "--poll-every") + 1) = "0.05";
    ASSERT_EQ(runCli(dir, deferred, {}, {kKeyEnv}), 0) << readFile(dir.file("stderr"));
    EXPECT_FALSE(std::filesystem::exists(out + ".lock"));
    EXPECT_FALSE(std::filesystem::exists(out + ".pending"));
}
