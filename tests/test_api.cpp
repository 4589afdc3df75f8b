// The API back ends against a loopback search service: the exact requests of both shapes, the
// verdicts, the failure classes, retries with growing waits, the rate limit, stopping, and the
// evidence each query leaves.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "api/ApiSearch.h"
#include "api/DeferredSettings.h"
#include "run/CheckRun.h"
#include "Fakes.h"
#include "html/Queries.h"
#include "RunBench.h"
#include "SearchApiServer.h"
#include "base/StopFlag.h"
#include "TestSupport.h"
#include "base/Text.h"
#include "search/Verdicts.h"
#include "run/BackendFactory.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

constexpr const char* kKey = "AQVNsecret-key-0123";

// Time that moves only when somebody sleeps, so that no test waits for real.
struct FakeTime final : Clock, Sleeper {
    std::chrono::steady_clock::time_point t{};
    std::vector<std::uint32_t> sleeps;
    std::function<bool()> onSleep = [] { return true; };
    std::chrono::steady_clock::time_point now() const override { return t; }
    // The time of day moves with the steady time, from 1970.
    std::chrono::system_clock::time_point wallNow() const override {
        return std::chrono::system_clock::time_point(
            std::chrono::duration_cast<std::chrono::system_clock::duration>(t.time_since_epoch()));
    }
    bool sleep(std::uint32_t ms) override {
        sleeps.push_back(ms);
        t += std::chrono::milliseconds(ms);
        return onSleep();
    }
    // The waits of a second or more: the retry waits, not the rate limit's.
    std::vector<std::uint32_t> retryWaits() const {
        std::vector<std::uint32_t> out;
        for (auto ms : sleeps)
            if (ms >= 1000) out.push_back(ms);
        return out;
    }
};

// What the finished rows say about each query, keyed by row * 10 + column.
struct RecordingGrid final : MemoryGrid {
    std::vector<std::pair<int, QueryRecord>> records() const {
        std::vector<std::pair<int, QueryRecord>> out;
        for (const RowResult& r : done) {
            for (const QueryRecord& q : r.pageCheck.queries) out.push_back({r.row * 10 + 1, q});
            for (const QueryRecord& q : r.linkCheck.queries) out.push_back({r.row * 10 + 2, q});
        }
        return out;
    }
};

SearchSettings settingsFor(Engine engine, const SearchApiServer& server) {
    SearchSettings s;
    s.engine = engine;
    s.apiKey = kKey;
    s.requestsPerSecond = 1000;
    if (engine == Engine::Cloud) {
        s.apiUrl = server.url("/v2/web/search");
        s.folderId = "b1gfolder";
    } else {
        s.apiUrl = server.url("/yandex/xml?user=7&key={key}&l10n=ru&query={query}");
    }
    return s;
}

ApiClientSettings smallClient() {
    ApiClientSettings c;
    c.maxBodyBytes = 1u << 20;
    return c;
}

// A run over the API back end with fakes for everything but the network.
struct ApiBench {
    SearchApiServer server;
    FakeTime time;
    RunBench bench;
    StopFlag& stop = bench.stopFlag;
    ApiClient client{smallClient(), &stop};
    RecordingGrid grid;
    RunOptions& options = bench.options;
    SearchSettings settings;
    std::vector<std::chrono::system_clock::time_point> quotaWaits;  // until when, as told

    explicit ApiBench(Engine engine) : settings(settingsFor(engine, server)) {
        options.pauseRange = 0;
        bench.grid = &grid;
        bench.sleeper = &time;
    }
    RunOutcome run(const std::vector<std::string>& pages,
                   const std::vector<std::string>& anchors = {}) {
        ApiSearch search(settings, client, time, time);
        search.setQuotaWaitListener(
            [this](std::chrono::system_clock::time_point until) { quotaWaits.push_back(until); });
        bench.backend = &search;
        return bench.run(pages, anchors);
    }
};

const Engine kEngines[] = {Engine::Cloud, Engine::Xml};
const char* name(Engine e) { return e == Engine::Cloud ? "cloud" : "xml"; }

}  // namespace

TEST(ApiRequests, CloudSendsThePostTheServiceWants) {
    ApiBench b(Engine::Cloud);
    b.settings.region = "213";
    b.options.quoted = true;
    // The link query goes first; the service finds nothing for it, so the page query follows.
    ASSERT_EQ(b.run({"found.ru"}, {"купить слона absent"}).end, RunEnd::Done);
    const auto seen = b.server.seen();
    ASSERT_EQ(seen.size(), 2u);
    for (const SeenRequest& r : seen) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/v2/web/search");
        EXPECT_EQ(headerValue(r.head, "Authorization"), std::string("Api-Key ") + kKey);
        EXPECT_EQ(headerValue(r.head, "Content-Type"), "application/json");
        const auto body = nlohmann::json::parse(r.body);
        EXPECT_EQ(body["query"]["searchType"], "SEARCH_TYPE_RU");
        EXPECT_EQ(body["query"]["fixTypoMode"], "FIX_TYPO_MODE_OFF");
        EXPECT_EQ(body["query"]["familyMode"], "FAMILY_MODE_NONE");
        EXPECT_EQ(body["query"]["page"], "0");  // numbers go as strings
        EXPECT_EQ(body["groupSpec"]["groupMode"], "GROUP_MODE_FLAT");
        EXPECT_EQ(body["groupSpec"]["groupsOnPage"], "10");
        EXPECT_EQ(body["groupSpec"]["docsInGroup"], "1");
        EXPECT_EQ(body["folderId"], "b1gfolder");
        EXPECT_EQ(body["responseFormat"], "FORMAT_XML");
        EXPECT_EQ(body["l10n"], "LOCALIZATION_RU");
        EXPECT_EQ(body["region"], "213");
    }
    EXPECT_EQ(nlohmann::json::parse(seen[0].body)["query"]["queryText"],
              "\"купить слона absent\" url:found.ru | url:www.found.ru");
    EXPECT_EQ(nlohmann::json::parse(seen[1].body)["query"]["queryText"],
              "url:found.ru | url:www.found.ru");

    ApiBench com(Engine::Cloud);
    com.settings.searchType = SearchType::Com;
    ASSERT_EQ(com.run({"found.ru"}).end, RunEnd::Done);
    const auto body = nlohmann::json::parse(com.server.seen().at(0).body);
    EXPECT_EQ(body["query"]["searchType"], "SEARCH_TYPE_COM");
    EXPECT_EQ(body["l10n"], "LOCALIZATION_EN");
    EXPECT_FALSE(body.contains("region"));
}

TEST(ApiRequests, XmlFillsTheTemplateWithEncodedQueryAndKey) {
    ApiBench b(Engine::Xml);
    b.settings.apiKey = "k+y/1";
    b.options.quoted = false;
    // The link query first, found nothing, then the page query.
    ASSERT_EQ(b.run({"сайт.рф/a_b"}, {"слон absent"}).end, RunEnd::Done);
    const auto seen = b.server.seen();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[1].method, "GET");
    // The Cyrillic host goes in both its forms; the template without a filter gets filter=none.
    EXPECT_EQ(seen[1].target,
              "/yandex/xml?user=7&key=k%2By%2F1&l10n=ru&query=url%3A%22%D1%81%D0%B0%D0%B9%D1%82."
              "%D1%80%D1%84%2Fa_b%22%20%7C%20url%3A%22www.%D1%81%D0%B0%D0%B9%D1%82.%D1%80%D1%84%2F"
              "a_b%22%20%7C%20url%3A%22xn--80aswg.xn--p1ai%2Fa_b%22%20%7C%20url%3A%22www.xn--80aswg."
              "xn--p1ai%2Fa_b%22&filter=none");
    EXPECT_EQ(seen[0].queryText,
              "слон absent url:\"сайт.рф/a_b\" | url:\"www.сайт.рф/a_b\" | "
              "url:\"xn--80aswg.xn--p1ai/a_b\" | url:\"www.xn--80aswg.xn--p1ai/a_b\"");
    EXPECT_TRUE(seen[1].body.empty());
    EXPECT_EQ(headerValue(seen[1].head, "Authorization"), "");
}

TEST(ApiVerdicts, EachAnswerGivesItsCell) {
    const std::string in = statusInIndex(), out = statusNotInIndex();
    const struct {
        const char* page;
        std::string cell;
        int tries;
        std::vector<std::uint32_t> waits;
    } cases[] = {
        {"found.ru", in, 1, {}},
        {"other.ru", out, 1, {}},
        {"absent.ru", out, 1, {}},
        {"busy.ru", in, 2, {1000}},
        {"throttle.ru", in, 2, {3000}},  // as its Retry-After asks
        {"refused.ru", "ошибка: Задан пустой поисковый запрос (код 2)", 1, {}},
        // The service's text is put on one line of at most 300 bytes: it goes into a file line.
        {"multiline.ru",
         "ошибка: bad query " + std::string(290, 'x') + "... (код 1)",
         1,
         {}},
    };
    for (Engine engine : kEngines) {
        for (const auto& c : cases) {
            ApiBench b(engine);
            b.options.linkCheck = false;
            const RunOutcome o = b.run({c.page});
            EXPECT_EQ(o.end, RunEnd::Done) << name(engine) << " " << c.page << " " << o.message;
            EXPECT_EQ(b.grid.cell(1, 1), c.cell) << name(engine) << " " << c.page;
            EXPECT_EQ(b.server.seen().size(), static_cast<std::size_t>(c.tries)) << c.page;
            EXPECT_EQ(b.time.retryWaits(), c.waits) << name(engine) << " " << c.page;
        }
    }
}

TEST(ApiVerdicts, RefusedQueriesFailTheirRowOnlyAndTheRunGoesOn) {
    for (Engine engine : kEngines) {
        ApiBench b(engine);
        std::string longAnchor;
        for (int i = 0; i < 45; ++i) longAnchor += "w ";
        const RunOutcome o = b.run({"found.ru", "refused.ru", "absent.ru"}, {"a", longAnchor, ""});
        ASSERT_EQ(o.end, RunEnd::Done) << name(engine);
        EXPECT_EQ(o.rowsDone, 3u);
        EXPECT_EQ(o.rowFailures, 2u);
        EXPECT_EQ(b.grid.cell(1, 1), statusInIndex());
        EXPECT_EQ(b.grid.cell(2, 1), statusInIndex());
        EXPECT_EQ(b.grid.cell(1, 2), "ошибка: Задан пустой поисковый запрос (код 2)");
        EXPECT_EQ(b.grid.cell(2, 2).rfind("ошибка: в запросе больше 40 слов", 0), 0u)
            << b.grid.cell(2, 2);
        EXPECT_EQ(b.grid.cell(1, 3), statusNotInIndex());
        // The over-long query never left the program, and the first row's link query found its
        // page: no page query for it.
        EXPECT_EQ(b.server.seen().size(), 3u);
    }
}

TEST(ApiFailures, EndTheRunSayingWhatToFixKeepingRowsDone) {
    const struct {
        const char* page;
        const char* says;
        std::vector<std::uint32_t> waits;
    } cases[] = {
        {"badkey.ru", "code 42: Ключ неверен). Check the API key", {}},
        {"limit.ru", "The day's query limit of the search service is spent (code 32", {}},
        {"robot.ru", "took the queries for a robot's (code 100", {}},
        {"balance.ru", "answered with an error (code 200: Баланс исчерпан)", {}},
        {"unauth.ru", "refused the credentials (HTTP 401", {}},
        {"down.ru", "still overloaded after 5 tries (HTTP 500)", {1000, 2000, 4000, 8000}},
        {"garbage.ru", "not a search result: ", {}},
        {"cut.ru", "The connection to the search service broke off", {}},
        {"huge.ru", "longer than 1048576 bytes", {}},
    };
    for (Engine engine : kEngines) {
        for (const auto& c : cases) {
            ApiBench b(engine);
            b.options.linkCheck = false;
            const RunOutcome o = b.run({"found.ru", c.page, "never.ru"});
            EXPECT_EQ(o.end, RunEnd::Failed) << name(engine) << " " << c.page;
            EXPECT_EQ(o.rowsDone, 1u);
            const std::string message = o.message;
            EXPECT_NE(message.find(c.says), std::string::npos)
                << name(engine) << " " << c.page << ": " << message;
            EXPECT_EQ(message.find(kKey), std::string::npos) << message;
            EXPECT_EQ(b.time.retryWaits(), c.waits) << name(engine) << " " << c.page;
            EXPECT_EQ(b.grid.cell(1, 1), statusInIndex());
            for (const auto& r : b.server.seen())
                EXPECT_EQ(r.queryText.find("never"), std::string::npos);
        }
    }
}

TEST(ApiRetries, WaitsGrowAndHonourRetryAfterUpToSixteenSeconds) {
    using std::chrono::milliseconds;
    EXPECT_EQ(ApiSearch::retryWait(2, {}), milliseconds(1000));
    EXPECT_EQ(ApiSearch::retryWait(3, {}), milliseconds(2000));
    EXPECT_EQ(ApiSearch::retryWait(5, {}), milliseconds(8000));
    EXPECT_EQ(ApiSearch::retryWait(2, 5L), milliseconds(5000));
    EXPECT_EQ(ApiSearch::retryWait(2, 600L), milliseconds(16000));
}

TEST(ApiRetries, AStopDuringAWaitEndsTheRunAtOnce) {
    ApiBench b(Engine::Cloud);
    b.options.linkCheck = false;
    b.time.onSleep = [&] {
        if (b.time.sleeps.back() < 1000) return true;
        b.stop.request();
        return false;
    };
    const RunOutcome o = b.run({"down.ru", "found.ru"});
    EXPECT_EQ(o.end, RunEnd::Stopped);
    EXPECT_EQ(b.server.seen().size(), 1u);
}

TEST(ApiClientStop, AStopEndsARequestTheServerNeverAnswers) {
    ApiBench b(Engine::Xml);
    b.options.linkCheck = false;
    std::thread stopper([&] {
        // Stopped even if the request never came, so that the run ends and the test fails.
        EXPECT_TRUE(waitUntil([&] { return !b.server.seen().empty(); }, std::chrono::seconds(60),
                              "the request to reach the server"));
        b.stop.request();
    });
    const RunOutcome o = b.run({"stall.ru"});
    stopper.join();
    EXPECT_EQ(o.end, RunEnd::Stopped);
}

TEST(ApiRate, AtMostTheGivenRequestsASecond) {
    ApiBench b(Engine::Xml);
    b.settings.requestsPerSecond = 5;
    const RunOutcome o = b.run({"found.ru", "absent.ru", "other.ru"}, {"a", "b", "c"});
    ASSERT_EQ(o.end, RunEnd::Done);
    // Five requests (the first row's link query found its page): the first goes at once, each
    // next one 200 ms after the one before.
    EXPECT_EQ(b.server.seen().size(), 5u);
    EXPECT_EQ(b.time.sleeps, std::vector<std::uint32_t>(4, 200));
}

TEST(ApiRate, AStopDuringTheRateWaitSendsNothingMore) {
    ApiBench b(Engine::Xml);
    b.settings.requestsPerSecond = 1;
    b.options.linkCheck = false;
    // The rate limit's wait is cut short by a stop; its sleeper says so.
    b.time.onSleep = [&] {
        b.stop.request();
        return false;
    };
    const RunOutcome o = b.run({"found.ru", "absent.ru"});
    EXPECT_EQ(o.end, RunEnd::Stopped);
    EXPECT_EQ(b.server.seen().size(), 1u);
    EXPECT_EQ(o.rowsDone, 1u);
}

TEST(ApiVerdicts, AnAnswerAboutNothingIsNoVerdict) {
    for (Engine engine : kEngines) {
        ApiBench b(engine);
        b.options.linkCheck = false;
        const RunOutcome o = b.run({"nothing.ru"});
        EXPECT_EQ(o.end, RunEnd::Failed);
        EXPECT_NE(o.message.find("neither results nor an error"), std::string::npos) << o.message;
        EXPECT_EQ(b.grid.cell(1, 1), "");
    }
}

TEST(ApiEvidence, TheRunCountsTheRequestsItSent) {
    struct Case {
        std::vector<std::string> pages;
        std::size_t requests;
        RunEnd end;
    } cases[] = {
        {{"found.ru"}, 1, RunEnd::Done},
        {{"busy.ru"}, 2, RunEnd::Done},  // one retry
        // Still failing after every try: the run ends, and every try was sent.
        {{"down.ru"}, std::size_t(ApiSearch::kMaxTries), RunEnd::Failed},
        // Still "too many requests" after every try: the run waits for the hourly quota, and is
        // stopped during that wait; every try was sent.
        {{"overloaded.ru"}, std::size_t(ApiSearch::kMaxTries), RunEnd::Stopped},
        // Refused before sending: nothing went out.
        {{std::string(500, 'x') + ".ru"}, 0, RunEnd::Done},
    };
    for (const Case& c : cases) {
        ApiBench b(Engine::Xml);
        b.options.linkCheck = false;
        b.time.onSleep = [&] {
            if (b.time.sleeps.back() < 60'000) return true;
            b.stop.request();
            return false;
        };
        const RunOutcome o = b.run(c.pages);
        SCOPED_TRACE(c.pages[0].substr(0, 20));
        EXPECT_EQ(o.end, c.end);
        EXPECT_EQ(o.requests, c.requests);
        EXPECT_EQ(o.requests, b.server.seen().size());
    }
}

TEST(ApiEvidence, EachQueryLeavesItsRecord) {
    ApiBench b(Engine::Cloud);
    ASSERT_EQ(b.run({"busy.ru", "absent.ru"}, {"a", ""}).end, RunEnd::Done);
    const auto records = b.grid.records();
    // The first row's link query found the page: the page query was not sent.
    ASSERT_EQ(records.size(), 2u);
    const auto& [where0, r0] = records[0];
    EXPECT_EQ(where0, 12);
    EXPECT_EQ(r0.check, CheckKind::Link);
    EXPECT_EQ(r0.query, "\"a\" url:busy.ru | url:www.busy.ru");
    EXPECT_EQ(r0.httpStatus, 200);
    EXPECT_EQ(r0.tries, 2);
    EXPECT_EQ(r0.reqid, "req-1");
    EXPECT_EQ(r0.requestId, "rid-2");  // the header of the answer that decided, not the first
    EXPECT_EQ(r0.found, 2);
    EXPECT_GE(r0.milliseconds, 1000);  // the fake clock: the retry wait is part of it
    EXPECT_EQ(records[1].first, 21);
    EXPECT_EQ(records[1].second.check, CheckKind::Page);
    EXPECT_EQ(records[1].second.reqid, "req-e");
    EXPECT_FALSE(records[1].second.found);
}

TEST(ApiSettings, ProblemsNameWhatToFix) {
    const auto cloud = [](std::string folder, std::string key, std::string url = {}) {
        SearchSettings s;
        s.engine = Engine::Cloud;
        s.folderId = std::move(folder);
        s.apiKey = std::move(key);
        s.apiUrl = std::move(url);
        return s;
    };
    const auto xml = [](std::string url, std::string key = {}) {
        SearchSettings s;
        s.engine = Engine::Xml;
        s.apiUrl = std::move(url);
        s.apiKey = std::move(key);
        return s;
    };
    struct Case {
        SearchSettings settings;
        std::string english;  // a part of the checker's message; empty: no problem
        std::string russian;  // a part of the window's
    } cases[] = {
        {cloud("", ""), "folder ID", "ID каталога"},
        {cloud("f", ""), "API key", "API-ключ"},
        {cloud("f", "k"), "", ""},
        {cloud("f", "k", "ftp://x"), "http://", "http://"},
        {cloud("f", "k\r\nX-Evil: 1"), "control characters", "управляющие символы"},
        {xml(""), "template is missing", "шаблон адреса"},
        {xml("https://x/xml?user=1"), "{query}", "{query}"},
        {xml("https://x/xml?key={key}&query={query}"), "{key}", "{key}"},
        {xml("https://x/xml?key={key}&query={query}", "k"), "", ""},
        {SearchSettings{}, "", ""},  // html needs nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.english.empty() ? "no problem" : c.english);
        const std::optional<Message> problem = settingsProblem(c.settings);
        ASSERT_EQ(problem.has_value(), !c.english.empty());
        if (!problem) continue;
        EXPECT_NE(messageText(*problem, Language::English).find(c.english), std::string::npos)
            << messageText(*problem, Language::English);
        EXPECT_NE(messageText(*problem, Language::Russian).find(c.russian), std::string::npos)
            << messageText(*problem, Language::Russian);
    }
}

TEST(ApiSettings, CheckSendsOneQueryAndSaysWhetherTheSettingsWork) {
    SearchApiServer server;
    FakeHttp probe;  // no proxy is asked for: nothing is probed
    StopFlag stop;
    SearchSettings s = settingsFor(Engine::Cloud, server);
    SettingsCheck c = checkSearchSettings(s, {}, probe, stop);
    EXPECT_TRUE(c.ok) << messageText(c.message, Language::English);
    EXPECT_EQ(messageText(c.message, Language::Russian),
              "Настройки работают: сервис ответил на запрос.");
    EXPECT_EQ(server.seen().size(), 1u);

    s = settingsFor(Engine::Xml, server);
    s.apiUrl = server.url("/xml?key={key}&q=unauth&query={query}");
    c = checkSearchSettings(s, {}, probe, stop);
    EXPECT_FALSE(c.ok);
    const std::string said = messageText(c.message, Language::English);
    EXPECT_NE(said.find("HTTP 401"), std::string::npos) << said;
    EXPECT_NE(messageText(c.message, Language::Russian).find("не принял ключ"), std::string::npos);

    s.folderId.clear();
    s.apiUrl = "https://x/none";
    c = checkSearchSettings(s, {}, probe, stop);
    EXPECT_FALSE(c.ok);
    EXPECT_NE(messageText(c.message, Language::English).find("{query}"), std::string::npos);
    EXPECT_EQ(server.seen().size(), 2u);
    EXPECT_TRUE(probe.calls.empty());
}

TEST(ApiSecrets, AKeyTheServiceEchoesIsWrittenNowhere) {
    for (Engine engine : kEngines) {
        ApiBench b(engine);
        b.options.linkCheck = false;
        ASSERT_EQ(b.run({"mirrored.ru"}).end, RunEnd::Done);
        const auto records = b.grid.records();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].second.reqid.find(kKey), std::string::npos) << records[0].second.reqid;
        EXPECT_NE(records[0].second.reqid.find("***"), std::string::npos);
    }
}

TEST(ApiSecrets, APlainHttpAddressIsSaidToCarryTheKeyInClear) {
    struct Case {
        Engine engine;
        std::string url;
        bool inClear;
    } cases[] = {
        {Engine::Cloud, "", false},  // the official address
        {Engine::Cloud, "https://gateway.example/v2/web/search", false},
        {Engine::Cloud, "HTTP://gateway.example/v2/web/search", true},
        {Engine::Xml, "http://reseller.example/search?key={key}&query={query}", true},
        {Engine::Xml, "https://reseller.example/search?key={key}&query={query}", false},
        {Engine::Html, "", false},
    };
    for (const Case& c : cases) {
        SearchSettings s;
        s.engine = c.engine;
        s.apiUrl = c.url;
        EXPECT_EQ(keyTravelsInClear(s), c.inClear) << c.url;
    }
}

TEST(ApiSecrets, TheKeyIsInNoMessage) {
    // The service is unreachable: the message names the address, with the key masked.
    for (Engine engine : kEngines) {
        FakeTime time;
        ApiClient client;
        SearchSettings s;
        s.engine = engine;
        s.apiKey = kKey;
        s.folderId = "f";
        s.apiUrl = engine == Engine::Cloud
                       ? "http://127.0.0.1:1/v2/" + std::string(kKey)
                       : "http://127.0.0.1:1/xml/{key}/s?key={key}&query={query}";
        ApiSearch search(s, client, time, time);
        const SearchOutcome o = search.pageCheck("site.ru");
        ASSERT_EQ(o.kind, SearchOutcome::Kind::RunFailure);
        for (Language language : {Language::English, Language::Russian}) {
            const std::string text = messageText(o.failure, language);
            EXPECT_EQ(text.find(kKey), std::string::npos) << text;
            EXPECT_NE(text.find("127.0.0.1:1/"), std::string::npos) << text;
            EXPECT_NE(text.find("***"), std::string::npos) << text;
        }
    }
}

// Answers shaped like the live service's: punycode hosts, percent-encoded paths, three <found>.
TEST(ApiLiveAnswers, AddressesAsTheServiceWritesThemAreThePage) {
    const std::string in = statusInIndex(), out = statusNotInIndex();
    const struct {
        std::string page;  // UTF-8
        std::string cell;
    } cases[] = {
        {"пример.рф", in},
        {"www.пример.рф/", in},
        {"xn--e1afmkfd.xn--p1ai", in},
        {"пример.рф/другая", out},
        {"ru.wikipedia.org/wiki/Ласточкино_гнездо_(Крым)", in},
        // Copied from a browser's address bar, lower-case hex.
        {"ru.wikipedia.org/wiki/%d0%9b%d0%b0%d1%81%d1%82%d0%be%d1%87%d0%ba%d0%b8%d0%bd%d0%be_"
         "%d0%b3%d0%bd%d0%b5%d0%b7%d0%b4%d0%be_(%d0%9a%d1%80%d1%8b%d0%bc)",
         in},
        {"ru.wikipedia.org/wiki/Ласточкино_гнездо", out},
    };
    for (Engine engine : kEngines) {
        for (const auto& c : cases) {
            ApiBench b(engine);
            b.options.linkCheck = false;
            ASSERT_EQ(b.run({c.page}).end, RunEnd::Done) << name(engine) << " " << c.page;
            EXPECT_EQ(b.grid.cell(1, 1), c.cell) << name(engine) << " " << c.page;
            const auto records = b.grid.records();
            ASSERT_EQ(records.size(), 1u);
            EXPECT_EQ(records[0].second.found, 4560) << "the estimate of all documents";
        }
    }
    ApiBench b(Engine::Cloud);
    b.options.linkCheck = false;
    ASSERT_EQ(b.run({"пример.рф"}).end, RunEnd::Done);
    EXPECT_EQ(nlohmann::json::parse(b.server.seen().at(0).body)["query"]["queryText"],
              "url:пример.рф | url:www.пример.рф | url:xn--e1afmkfd.xn--p1ai | "
              "url:www.xn--e1afmkfd.xn--p1ai");
}

TEST(ApiLiveAnswers, APhraseOnlyInLinksToThePageHasItsOwnVerdict) {
    const struct {
        const char* page;
        std::string pageCell, linkCell;
    } cases[] = {
        // The page query has no words: how its documents matched says nothing about the page.
        {"bylinks.ru", statusInIndex(), statusLinksOnly()},
        {"mixed.ru", statusInIndex(), statusInIndex()},
        {"found.ru", statusInIndex(), statusInIndex()},
        {"reask.ru", statusNotInIndex(), statusNotInIndex()},
    };
    for (Engine engine : kEngines) {
        for (const auto& c : cases) {
            ApiBench b(engine);
            const RunOutcome o = b.run({c.page}, {"купить слона"});
            ASSERT_EQ(o.end, RunEnd::Done) << name(engine) << " " << c.page;
            EXPECT_EQ(o.rowFailures, 0u);
            EXPECT_EQ(b.grid.cell(1, 1), c.pageCell) << name(engine) << " " << c.page;
            EXPECT_EQ(b.grid.cell(2, 1), c.linkCell) << name(engine) << " " << c.page;
        }
    }
    EXPECT_EQ(statusLinksOnly(), "только во входящих ссылках");
}

TEST(ApiLiveAnswers, AnAnswerToACorrectedQueryFindsNothing) {
    for (Engine engine : kEngines) {
        ApiBench b(engine);
        b.options.pageCheck = false;
        ASSERT_EQ(b.run({"site.ru"}, {"reask"}).end, RunEnd::Done);
        // The page is among the documents, but they answer another query than the one asked.
        EXPECT_EQ(b.grid.cell(2, 1), statusNotInIndex()) << name(engine);
    }
}

TEST(ApiRequests, XmlTemplateGetsTheFamilyFilterOffUnlessItHasOne) {
    const struct {
        std::string templatePath;
        std::string target;  // up to the query
    } cases[] = {
        {"/xml?user=7&query={query}", "/xml?user=7&query=url%3Afound.ru%20%7C%20url%3Awww.found.ru&filter=none"},
        {"/xml?filter=strict&query={query}", "/xml?filter=strict&query=url%3Afound.ru%20%7C%20url%3Awww.found.ru"},
        {"/xml?query={query}&filter=", "/xml?query=url%3Afound.ru%20%7C%20url%3Awww.found.ru&filter="},
        // A parameter whose name only ends in "filter" is another one.
        {"/xml?nofilter=1&query={query}", "/xml?nofilter=1&query=url%3Afound.ru%20%7C%20url%3Awww.found.ru&filter=none"},
        {"/xml/{query}", "/xml/url%3Afound.ru%20%7C%20url%3Awww.found.ru?filter=none"},
    };
    for (const auto& c : cases) {
        ApiBench b(Engine::Xml);
        b.settings.apiUrl = b.server.url(c.templatePath);
        b.options.linkCheck = false;
        b.run({"found.ru"});
        ASSERT_EQ(b.server.seen().size(), 1u);
        EXPECT_EQ(b.server.seen()[0].target, c.target);
    }
}

TEST(ApiRequests, RegionOnlyForTheSearchTypesThatHaveIt) {
    const struct {
        SearchType type;
        bool sent;
    } cases[] = {{SearchType::Ru, true}, {SearchType::Tr, true}, {SearchType::Com, false}};
    for (const auto& c : cases) {
        ApiBench b(Engine::Cloud);
        b.settings.searchType = c.type;
        b.settings.region = "11316";
        b.options.linkCheck = false;
        ASSERT_EQ(b.run({"found.ru"}).end, RunEnd::Done);
        const auto body = nlohmann::json::parse(b.server.seen().at(0).body);
        EXPECT_EQ(body.contains("region"), c.sent) << searchTypeName(c.type);
        if (c.sent) {
            EXPECT_EQ(body["region"], "11316");
        }
    }
}

TEST(ApiToken, CloudSendsTheTokenAsBearerAndNeverShowsIt) {
    const std::string token = "t1.9euelZqUjJ2XyZOVk5LLkZ-token-secret";
    ApiBench b(Engine::Cloud);
    b.settings.apiKey.clear();
    b.settings.iamToken = token;
    b.options.linkCheck = false;
    ASSERT_EQ(b.run({"found.ru"}).end, RunEnd::Done);
    EXPECT_EQ(headerValue(b.server.seen().at(0).head, "Authorization"), "Bearer " + token);

    // The service repeats the token in its message: the message shows it masked, and says that
    // a token expires and how to get a new one.
    for (const char* page : {"echo.ru", "unauth.ru"}) {
        ApiBench refused(Engine::Cloud);
        refused.settings.apiKey.clear();
        refused.settings.iamToken = token;
        refused.options.linkCheck = false;
        const RunOutcome o = refused.run({page});
        ASSERT_EQ(o.end, RunEnd::Failed) << page;
        for (Language language : {Language::English, Language::Russian}) {
            const std::string text = messageText(o.failure, language);
            EXPECT_EQ(text.find(token), std::string::npos) << text;
            EXPECT_NE(text.find("12"), std::string::npos) << text;
            EXPECT_NE(text.find("yc iam create-token"), std::string::npos) << text;
            EXPECT_NE(text.find("search-api.webSearch.user"), std::string::npos) << text;
        }
        EXPECT_NE(messageText(o.failure, Language::English).find("may have expired"),
                  std::string::npos);
    }
    // The key is sent as before, and its refusal names the role and the key's scope.
    ApiBench keyed(Engine::Cloud);
    keyed.options.linkCheck = false;
    const RunOutcome o = keyed.run({"unauth.ru"});
    const std::string text = messageText(o.failure, Language::English);
    EXPECT_NE(text.find("search-api.webSearch.user"), std::string::npos) << text;
    EXPECT_NE(text.find("yc.search-api.execute"), std::string::npos) << text;
    EXPECT_EQ(text.find("create-token"), std::string::npos) << text;
}

TEST(ApiSettings, AKeyAndATokenTogetherAreRefused) {
    SearchSettings s;
    s.engine = Engine::Cloud;
    s.folderId = "f";
    s.apiKey = "k";
    s.iamToken = "t";
    std::optional<Message> problem = settingsProblem(s);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->id, Message::Id::KeyAndToken);
    s.apiKey.clear();
    EXPECT_FALSE(settingsProblem(s));
    s.iamToken = "t\nX-Evil: 1";
    problem = settingsProblem(s);
    ASSERT_TRUE(problem);
    EXPECT_EQ(problem->id, Message::Id::TokenControlChars);
}

TEST(ApiFailures, ABadRequestAboutTheQueryFailsItsCheckOnly) {
    ApiBench b(Engine::Cloud);
    const RunOutcome o = b.run({"found.ru", "found2.ru"}, {"badquery", "a"});
    ASSERT_EQ(o.end, RunEnd::Done) << o.message;
    EXPECT_EQ(o.rowFailures, 1u);
    EXPECT_EQ(b.grid.cell(1, 1), statusInIndex());
    EXPECT_EQ(b.grid.cell(2, 1),
              "ошибка: Request validation error: Query text is too long (HTTP 400)");
    EXPECT_EQ(b.grid.cell(2, 2), statusInIndex());

    // A 400 about anything else is about the settings: the run stops, saying what came back.
    ApiBench settings(Engine::Cloud);
    settings.options.linkCheck = false;
    const RunOutcome stopped = settings.run({"badfolder.ru", "never.ru"});
    EXPECT_EQ(stopped.end, RunEnd::Failed);
    const std::string message = stopped.message;
    EXPECT_NE(message.find("HTTP 400 (Request validation error)"), std::string::npos) << message;
    EXPECT_EQ(settings.server.seen().size(), 1u);
}

TEST(ApiFailures, NotImplementedIsNotAskedAgain) {
    for (Engine engine : kEngines) {
        ApiBench b(engine);
        b.options.linkCheck = false;
        const RunOutcome o = b.run({"notimpl.ru"});
        EXPECT_EQ(o.end, RunEnd::Failed) << name(engine);
        EXPECT_NE(o.message.find("HTTP 501"), std::string::npos) << o.message;
        EXPECT_EQ(b.server.seen().size(), 1u) << name(engine);
        EXPECT_TRUE(b.time.retryWaits().empty());
    }
}

TEST(ApiRetries, AResellersCodesAreAskedAgainWhenNamed) {
    for (Engine engine : kEngines) {
        ApiBench named(engine);
        named.settings.retryCodes = {101, 110};
        named.options.linkCheck = false;
        ASSERT_EQ(named.run({"channel.ru"}).end, RunEnd::Done) << name(engine);
        EXPECT_EQ(named.grid.cell(1, 1), statusInIndex());
        EXPECT_EQ(named.time.retryWaits(), std::vector<std::uint32_t>{1000});

        ApiBench unnamed(engine);
        unnamed.options.linkCheck = false;
        const RunOutcome o = unnamed.run({"channel.ru"});
        EXPECT_EQ(o.end, RunEnd::Failed) << name(engine);
        EXPECT_NE(o.message.find("code 110"), std::string::npos);
    }
}

// Time passes on the fake clock only: an hour's wait is a number in a list.
TEST(ApiQuota, AtMostTheGivenRequestsAnHourThenTheRunWaitsAndGoesOn) {
    ApiBench b(Engine::Xml);
    b.settings.requestsPerHour = 2;
    b.settings.requestsPerSecond = 1;
    b.options.linkCheck = false;
    ASSERT_EQ(b.run({"found.ru", "absent.ru", "other.ru", "found2.ru"}).end, RunEnd::Done);
    EXPECT_EQ(b.server.seen().size(), 4u);
    // The third request waits until the first is an hour old, the fourth until the second is;
    // each wait is told with the time of day it ends at.
    EXPECT_EQ(b.time.sleeps, (std::vector<std::uint32_t>{1000, 3'599'000, 1000}));
    using std::chrono::hours;
    using std::chrono::seconds;
    using Wall = std::chrono::system_clock;
    EXPECT_EQ(b.quotaWaits,
              (std::vector<Wall::time_point>{
                  Wall::time_point(std::chrono::duration_cast<Wall::duration>(hours(1))),
                  Wall::time_point(
                      std::chrono::duration_cast<Wall::duration>(hours(1) + seconds(1)))}));
    EXPECT_EQ(b.grid.cell(1, 4), statusInIndex());
}

TEST(ApiQuota, TooManyRequestsAfterEveryTryWaitsForTheQuotaAndGoesOn) {
    for (Engine engine : kEngines) {
        ApiBench b(engine);
        b.options.linkCheck = false;
        const RunOutcome o = b.run({"found.ru", "spent.ru", "found2.ru"});
        ASSERT_EQ(o.end, RunEnd::Done) << name(engine) << " " << o.message;
        EXPECT_EQ(b.grid.cell(1, 2), statusInIndex());
        EXPECT_EQ(b.grid.cell(1, 3), statusInIndex());
        // Five tries with growing waits, then the wait until the first request of the run (sent
        // at 0 ms; the first try went at 1 ms, after the rate limit's wait) is an hour old, then
        // the sixth try.
        EXPECT_EQ(b.time.retryWaits(),
                  (std::vector<std::uint32_t>{1000, 2000, 4000, 8000, 3'600'000 - 15'001}))
            << name(engine);
        ASSERT_EQ(b.quotaWaits.size(), 1u);
        EXPECT_EQ(b.server.seen().size(), 1u + 6u + 1u);
        EXPECT_EQ(b.grid.records()[1].second.tries, 6);
    }

    // A stop during that wait ends the run at once.
    ApiBench b(Engine::Cloud);
    b.options.linkCheck = false;
    b.time.onSleep = [&] {
        if (b.time.sleeps.back() < 60'000) return true;
        b.stop.request();
        return false;
    };
    EXPECT_EQ(b.run({"spent.ru", "found.ru"}).end, RunEnd::Stopped);
    EXPECT_EQ(b.server.seen().size(), 5u);
}

// The journal of deferred queries grows a line for each operation; the last line of a query
// counts, and a last line cut short by a crash is taken for a query never submitted, while any
// other line that is not an entry makes the file no journal.
TEST(Deferred, TheJournalKeepsTheLastOperationOfAQueryAndSurvivesATornLine) {
    TempDir dir;
    const auto now = std::chrono::system_clock::now();
    std::string error;
    {
        DeferredJournal journal(dir.file("out.pending"));
        ASSERT_TRUE(journal.add("q1", "op-1", now, error)) << error;
        ASSERT_TRUE(journal.add("q2", "op-2", now, error)) << error;
        ASSERT_TRUE(journal.add("q1", "op-3", now, error)) << error;
    }
    const std::string written = readFile(dir.file("out.pending"));
    writeFile(dir.file("out.pending"), written + R"({"request": "q3", "operat)");
    DeferredJournal journal(dir.file("out.pending"));
    ASSERT_TRUE(journal.load(error)) << error;
    EXPECT_EQ(journal.pending("q1", now, {}), "op-3");
    EXPECT_EQ(journal.pending("q2", now, {}), "op-2");
    EXPECT_EQ(journal.pending("q3", now, {}), std::nullopt);

    writeFile(dir.file("out.pending"), "not a journal\n" + written);
    DeferredJournal broken(dir.file("out.pending"));
    EXPECT_FALSE(broken.load(error));
    EXPECT_NE(error.find("is not a journal of deferred queries"), std::string::npos) << error;
}

// A crash may cut the last line short at any byte; the next run cuts it off before it appends,
// so that every operation written whole is read by every run after, however many crashes and
// resumes come between.
TEST(Deferred, TheJournalOutlivesACrashAtAnyByte) {
    const auto now = std::chrono::system_clock::now();
    const std::string torn = R"({"request": "q9", "operation": "op-9", "submitted": 1)";
    // Where the crash cut the line: after any of its bytes, or a whole file of one torn line.
    for (const std::size_t cut : {std::size_t{1}, std::size_t{20}, torn.size()}) {
        for (const bool alone : {false, true}) {
            SCOPED_TRACE("cut after " + std::to_string(cut) + (alone ? " bytes, alone" : " bytes"));
            TempDir dir;
            const std::string path = dir.file("out.pending");
            std::string error;
            if (!alone) {
                DeferredJournal first(path);
                ASSERT_TRUE(first.load(error)) << error;
                ASSERT_TRUE(first.add("q1", "op-1", now, error)) << error;
            }
            // The crash: a line written in part.
            writeFile(path, (alone ? std::string() : readFile(path)) + torn.substr(0, cut));

            DeferredJournal resumed(path);
            ASSERT_TRUE(resumed.load(error)) << error;
            ASSERT_TRUE(resumed.add("q2", "op-2", now, error)) << error;
            EXPECT_EQ(readFile(path).back(), '\n');

            DeferredJournal last(path);
            ASSERT_TRUE(last.load(error)) << error;
            EXPECT_EQ(last.pending("q1", now, {}), alone ? std::nullopt
                                                         : std::optional<std::string>("op-1"));
            EXPECT_EQ(last.pending("q2", now, {}), "op-2");
            EXPECT_EQ(last.pending("q9", now, {}), std::nullopt);
        }
    }
}
