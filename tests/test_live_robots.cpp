// What Yandex's robot may read of a donor page: robots.txt asked once a host, and the page as
// YandexBot is shown it, against loopback servers that answer by host, path and User-Agent.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ScriptedServer.h"
#include "TestSupport.h"
#include "live/LiveCheck.h"
#include "live/RobotView.h"
#include "live/RobotsFetch.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

const std::string kLink = R"(<a href="https://www.mysite.ru/">Купить слона</a>)";
const std::string kNofollow = R"(<a rel="nofollow" href="https://www.mysite.ru/">Купить слона</a>)";
const std::string kPlainText = "<p>Купить слона</p>";

std::string redirect(std::string_view location) {
    return httpResponse("", "Location: " + std::string(location) + "\r\n", "HTTP/1.1 302 Found");
}

// Answers by "host/path" (the Host header without its port); "bot:host/path" answers YandexBot
// instead, when given. Anything else is a 404. "{port}" in an answer is the server's port.
class Sites {
public:
    explicit Sites(std::map<std::string, std::string> answers)
        : m_answers(std::move(answers)), m_server([this](Connection& c) {
              while (const auto head = c.readRequest()) c.send(answer(*head));
          }) {}

    int port() const { return m_server.port(); }
    std::string url(std::string_view host, std::string_view path) const {
        return "http://" + std::string(host) + ":" + std::to_string(port()) + std::string(path);
    }
    // Every name the tests use, to loopback.
    FetchSettings settings() const {
        FetchSettings s;
        for (const char* host : {"a.test", "b.test", "c.test", "d.test", "e.test", "f.test"})
            s.resolve.push_back(std::string(host) + ":" + std::to_string(port()) + ":127.0.0.1");
        return s;
    }
    // The heads that asked `host` for `path`.
    std::vector<std::string> asked(std::string_view host, std::string_view path) const {
        std::vector<std::string> out;
        for (const std::string& head : m_server.requests())
            if (head.rfind("GET " + std::string(path) + " ", 0) == 0 &&
                head.find("\r\nHost: " + std::string(host) + ":") != std::string::npos)
                out.push_back(head);
        return out;
    }

private:
    std::string answer(const std::string& head) const {
        std::string out = pick(head);
        for (std::size_t at; (at = out.find("{port}")) != std::string::npos;)
            out.replace(at, 6, std::to_string(port()));
        return out;
    }

    std::string pick(const std::string& head) const {
        const std::size_t start = head.find(' ') + 1;
        const std::string path = head.substr(start, head.find(' ', start) - start);
        const std::size_t hostAt = head.find("\r\nHost: ") + 8;
        std::string host = head.substr(hostAt, head.find("\r\n", hostAt) - hostAt);
        host = host.substr(0, host.find(':'));
        const bool bot = head.find("YandexBot/3.0") != std::string::npos;
        if (bot)
            if (const auto a = m_answers.find("bot:" + host + path); a != m_answers.end())
                return a->second;
        const auto a = m_answers.find(host + path);
        return a != m_answers.end() ? a->second
                                    : httpResponse("gone", "", "HTTP/1.1 404 Not Found");
    }

    std::map<std::string, std::string> m_answers;
    ScriptedServer m_server;
};

LiveReport checked(const Sites& sites, const std::string& page, bool robotView = false) {
    LiveCheck check({*parseTarget("mysite.ru")}, sites.settings());
    check.setRobotView(robotView);
    return check.check(page, "купить слона", true).report;
}

}  // namespace

// What robots.txt says of the page the link is on, as the verdict and the note keep it.
TEST(RobotsTxtLive, WhatTheFileSaysOfThePage) {
    const std::string big = "User-agent: *\nDisallow: /\n" + std::string(600 * 1024, '#');
    const Sites sites({
        {"a.test/robots.txt", httpResponse("User-agent: *\nDisallow: /\n\nUser-agent: Yandex\n"
                                           "Disallow: /private\nAllow: /private/open\n")},
        {"a.test/private/x", httpResponse(kLink)},
        {"a.test/private/nofollow", httpResponse(kNofollow)},
        {"a.test/private/open", httpResponse(kLink)},
        {"a.test/public", httpResponse(kLink)},
        {"b.test/page", httpResponse(kLink)},  // robots.txt answers 404
        {"c.test/robots.txt", httpResponse("Disallow: /", "", "HTTP/1.1 503 Service Unavailable")},
        {"c.test/page", httpResponse(kLink)},
        {"d.test/robots.txt", httpResponse(big)},
        {"d.test/page", httpResponse(kLink)},
        {"e.test/robots.txt", redirect("http://f.test:{port}/rules.txt")},
        {"e.test/page", httpResponse(kLink)},
        {"f.test/rules.txt", httpResponse("User-agent: YandexBot\nDisallow: /page$\n")},
        {"f.test/robots.txt", redirect("http://127.0.0.1:1/robots.txt")},
        {"f.test/page", httpResponse(kLink)},
    });
    struct Case {
        std::string host, path, verdict;
        bool read;
        std::string why, rule, group;
    };
    const Case cases[] = {
        {"a.test", "/private/x", "есть, но страница закрыта в robots.txt", true, "",
         "Disallow: /private", "Yandex"},
        {"a.test", "/private/nofollow", "есть, но nofollow, страница закрыта в robots.txt", true,
         "", "Disallow: /private", "Yandex"},
        {"a.test", "/private/open", "есть", true, "", "", "Yandex"},
        {"a.test", "/public", "есть", true, "", "", "Yandex"},
        {"b.test", "/page", "есть", false, "HTTP 404", "", ""},
        {"c.test", "/page", "есть", false, "HTTP 503", "", ""},
        {"d.test", "/page", "есть", false, "больше 500 КБ", "", ""},
        // A redirect of robots.txt is followed, to another host too, and that file's rules used.
        {"e.test", "/page", "есть, но страница закрыта в robots.txt", true, "", "Disallow: /page$",
         "YandexBot"},
        {"f.test", "/page", "есть", false, "соединение не установлено", "", ""},
    };
    for (const Case& c : cases) {
        const LiveReport r = checked(sites, sites.url(c.host, c.path));
        const std::string at = c.host + c.path;
        EXPECT_EQ(r.verdict, c.verdict) << at << ": " << r.error;
        ASSERT_TRUE(r.robotsTxt) << at;
        EXPECT_EQ(r.robotsTxt->url, sites.url(c.host, "/robots.txt")) << at;
        EXPECT_EQ(r.robotsTxt->read, c.read) << at;
        EXPECT_EQ(r.robotsTxt->why, c.why) << at;
        EXPECT_EQ(r.robotsTxt->rule, c.rule) << at;
        EXPECT_EQ(r.robotsTxt->group, c.group) << at;
    }
}

// A page without the link asks no robots.txt: nothing it says would change the verdict.
TEST(RobotsTxtLive, NotAskedForAPageWithoutTheLink) {
    const Sites sites({{"a.test/robots.txt", httpResponse("User-agent: *\nDisallow: /\n")},
                       {"a.test/page", httpResponse(kPlainText)}});
    const LiveReport r = checked(sites, sites.url("a.test", "/page"));
    EXPECT_EQ(r.verdict, "нет ссылки");
    EXPECT_FALSE(r.robotsTxt);
    EXPECT_TRUE(sites.asked("a.test", "/robots.txt").empty());
}

// One fetch a host (scheme, host and port) a run, whatever the pages and however many threads
// ask at once; the pages' User-Agent sent.
TEST(RobotsTxtLive, AskedOnceAHostBySeveralThreads) {
    const Sites sites({{"a.test/robots.txt", httpResponse("User-agent: *\nDisallow: /x\n")},
                       {"b.test/robots.txt", httpResponse("User-agent: *\nAllow: /\n")}});
    RobotsCache cache(sites.settings());
    std::vector<std::thread> threads;
    std::mutex mutex;
    std::vector<RobotsTxtNote> notes;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (const char* host : {"a.test", "b.test", "c.test"}) {
                std::optional<RobotsTxtNote> note =
                    cache.decide(sites.url(host, "/x/" + std::to_string(t)));
                const std::lock_guard lock(mutex);
                if (note) notes.push_back(*note);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(notes.size(), 24u);
    EXPECT_EQ(cache.fetches(), 3u);
    for (const char* host : {"a.test", "b.test", "c.test"}) {
        const std::vector<std::string> heads = sites.asked(host, "/robots.txt");
        ASSERT_EQ(heads.size(), 1u) << host;
        EXPECT_NE(heads[0].find("\r\nUser-Agent: Mozilla/5.0 (compatible; Veldorik/"),
                  std::string::npos)
            << heads[0];
    }
    for (const RobotsTxtNote& n : notes)
        EXPECT_EQ(n.closed(), n.url == sites.url("a.test", "/robots.txt")) << n.url;
    EXPECT_EQ(robotsTxtAddress("https://сайт.рф:8443/a?b#c"),
              "https://xn--80aswg.xn--p1ai:8443/robots.txt");
    EXPECT_EQ(robotsTxtAddress("http://[::1]:81/a"), "http://[::1]:81/robots.txt");
    EXPECT_EQ(robotsTxtAddress("ftp://a.ru/"), "");
}

// The robot's view: the page fetched a second time as YandexBot, and the two readings compared.
TEST(RobotView, TheTwoReadingsCompared) {
    const Sites sites({
        {"a.test/both", httpResponse(kLink)},
        {"a.test/people", httpResponse(kLink)},
        {"bot:a.test/people", httpResponse(kPlainText)},
        {"a.test/robot", httpResponse(kPlainText)},
        {"bot:a.test/robot", httpResponse(kNofollow)},
        {"a.test/refused", httpResponse(kLink)},
        {"bot:a.test/refused", httpResponse("no", "", "HTTP/1.1 403 Forbidden")},
        {"a.test/noindex", httpResponse(kLink)},
        {"bot:a.test/noindex", httpResponse(kLink, "X-Robots-Tag: noindex\r\n")},
        {"a.test/moved", httpResponse(kLink)},
        {"bot:a.test/moved", redirect("/bot-page")},
        {"a.test/bot-page", httpResponse(kLink)},
        {"a.test/turned-away", httpResponse("no", "", "HTTP/1.1 403 Forbidden")},
        {"bot:a.test/turned-away", httpResponse(kLink)},
        {"b.test/robots.txt", httpResponse("User-agent: Yandex\nDisallow: /\n")},
        {"b.test/robot", httpResponse(kPlainText)},
        {"bot:b.test/robot", httpResponse(kLink)},
    });
    struct Case {
        std::string host, path, verdict, robotVerdict, robotError;
        std::size_t robotRedirects = 0;
    };
    const Case cases[] = {
        {"a.test", "/both", "есть", "есть", ""},
        {"a.test", "/people", "есть, но роботу не показывается", "нет ссылки", ""},
        {"a.test", "/robot", "есть, но nofollow, людям не показывается", "есть, но nofollow", ""},
        // A robot turned away leaves the people's verdict standing.
        {"a.test", "/refused", "есть", "", "HTTP 403"},
        // The robot's own X-Robots-Tag counts.
        {"a.test", "/noindex", "есть, но страница noindex", "есть, но страница noindex", ""},
        // People turned away: the row's failure stays, the robot's reading beside it.
        {"a.test", "/turned-away", "", "есть", ""},
        // The robot's redirect is its own.
        {"a.test", "/moved", "есть", "есть", "", 1},
        {"b.test", "/robot", "есть, но людям не показывается, страница закрыта в robots.txt",
         "есть", ""},
    };
    for (const Case& c : cases) {
        const LiveReport r = checked(sites, sites.url(c.host, c.path), true);
        const std::string at = c.host + c.path;
        EXPECT_EQ(r.verdict, c.verdict) << at << ": " << r.error;
        ASSERT_TRUE(r.robot) << at;
        EXPECT_EQ(r.robot->verdict, c.robotVerdict) << at;
        EXPECT_EQ(r.robot->error, c.robotError) << at;
        EXPECT_EQ(r.robot->redirects.size(), c.robotRedirects) << at;
        EXPECT_EQ(r.url, sites.url(c.host, c.path)) << at;
    }
    // The people's fetch keeps the program's User-Agent; the robot's and robots.txt's are
    // YandexBot's.
    const std::string bot = "\r\nUser-Agent: " + std::string(kYandexBotAgent) + "\r\n";
    const std::vector<std::string> both = sites.asked("a.test", "/both");
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[0].find("YandexBot"), std::string::npos) << both[0];
    EXPECT_NE(both[1].find(bot), std::string::npos) << both[1];
    for (const char* host : {"a.test", "b.test"})
        for (const std::string& head : sites.asked(host, "/robots.txt"))
            EXPECT_NE(head.find(bot), std::string::npos) << head;

    // A page that gave people no answer is not asked again as the robot.
    const LiveReport unanswered = checked(sites, "http://127.0.0.1:1/page", true);
    EXPECT_NE(unanswered.error, "");
    EXPECT_FALSE(unanswered.robot);

    // Without it, one fetch and no robot's reading.
    const LiveReport plain = checked(sites, sites.url("a.test", "/people"));
    EXPECT_EQ(plain.verdict, "есть");
    EXPECT_FALSE(plain.robot);
}

// The verdict's parts joined as the other "есть, но ..." ones are.
TEST(RobotView, PartsJoinedToTheVerdict) {
    const std::pair<std::string, std::string> cases[] = {
        {"есть", "есть, но страница закрыта в robots.txt"},
        {"есть, но nofollow", "есть, но nofollow, страница закрыта в robots.txt"},
        {"нет ссылки", "нет ссылки"},
        {"другой текст ссылки", "другой текст ссылки"},
    };
    for (const auto& [before, after] : cases) {
        std::string verdict = before;
        addVerdictPart(verdict, kClosedInRobotsTxt);
        EXPECT_EQ(verdict, after);
    }
}
