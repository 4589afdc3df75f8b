// The HTTP client against loopback servers that show the exact bytes of each request and send
// every kind of answer, sane or hostile.

#include <gtest/gtest.h>

#include <thread>

#include "CheckRun.h"
#include "HttpClient.h"
#include "Queries.h"
#include "ResponseHead.h"
#include "ResultPage.h"
#include "ScriptedServer.h"
#include "SocketErrors.h"
#include "StopFlag.h"
#include "TestSupport.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

const std::string kHeaders =
    "Content-Type: text/html\r\n"
    "Host: HOST\r\n"
    "Accept: text/html, */*\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

std::string expectedRequest(const std::string& target, const std::string& host,
                            const std::string& cookie = {}) {
    std::string headers = kHeaders;
    headers.replace(headers.find("HOST"), 4, host);
    if (!cookie.empty()) headers += "Cookie: " + cookie + "\r\n";
    return "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n";
}

// A body sink that keeps what it gets.
struct Collect final : BodySink {
    std::string body;
    std::vector<std::string> headers;
    void onHeader(std::string_view line) override { headers.emplace_back(line); }
    void onBody(const char* data, std::size_t size) override { body.append(data, size); }
};

HttpSettings quickSettings() {
    HttpSettings s;
    s.readTimeout = std::chrono::seconds(1);
    s.totalTimeout = std::chrono::seconds(20);
    return s;
}

GetResult fetch(HttpClient& http, const std::string& url, std::string* body = nullptr) {
    Collect sink;
    GetResult r = http.get(url, sink);
    if (body) *body = sink.body;
    return r;
}

}  // namespace

TEST(HttpRequest, ExactBytesOfTheThreeQueriesDirect) {
    ScriptedServer server(answerAlways(httpResponse("ok")));
    HttpClient http;
    const std::string host = server.hostPort();
    const std::string anchor = cp("купить слона");
    const std::string urls[] = {
        pageQuery(host, "site.ru"),
        linkQuery(host, "site.ru", anchor, false),
        linkQuery(host, "site.ru", anchor, true),
    };
    const std::string targets[] = {
        "/yandsearch?text=url%3D%22www.site.ru%22+%7C+url%3D%22site.ru%22",
        "/yandsearch?text=" + cp("купить+слона") +
            "%3C%3C%28url%3D%22www.site.ru+%22+%7C+url%3D%22site.ru+%22%29",
        "/yandsearch?text=\"" + cp("купить+слона") +
            "\"%3C%3C%28url%3D%22www.site.ru+%22+%7C+url%3D%22site.ru+%22%29",
    };
    for (const std::string& url : urls) ASSERT_TRUE(fetch(http, url).ok) << url;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(requests[i], expectedRequest(targets[i], "127.0.0.1"));
}

TEST(HttpRequest, ThroughAProxyTheTargetIsAbsoluteWithPort80) {
    ScriptedServer proxy(answerAlways(httpResponse("ok")));
    HttpClient http;
    http.setProxy("127.0.0.1", proxy.port());
    ASSERT_TRUE(fetch(http, pageQuery("yandex.ru", "site.ru")).ok);
    ASSERT_TRUE(fetch(http, "http://example.com/").ok);
    const auto requests = proxy.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0],
              expectedRequest("http://yandex.ru:80/yandsearch?text=url%3D%22www.site.ru%22+%7C+"
                              "url%3D%22site.ru%22",
                              "yandex.ru"));
    EXPECT_EQ(requests[1], expectedRequest("http://example.com:80/", "example.com"));
}

TEST(HttpRequest, UrlHandling) {
    ScriptedServer server(answerAlways(httpResponse("ok")));
    HttpClient http;
    const std::string base = "http://" + server.hostPort();
    struct Case {
        std::string url, target;
    } cases[] = {
        {base + "/a\\b\\c?x=\\", "/a/b/c?x=/"},
        {base + "/p?q=1#frag#ment", "/p?q=1"},
        {base + "/sp ace \"q\" %41+", "/sp ace \"q\" %41+"},
        {base + std::string("/nul\0cr\rlf\n", 11), "/nul%00cr%0Dlf%0A"},
        {base, "/"},
        {base + "?q", "/?q"},
        {base + "\\x#", "/x"},
    };
    for (const Case& c : cases) ASSERT_TRUE(fetch(http, c.url).ok) << c.url;
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), std::size(cases));
    for (std::size_t i = 0; i < requests.size(); ++i)
        EXPECT_EQ(requests[i], expectedRequest(cases[i].target, "127.0.0.1")) << cases[i].url;
}

TEST(HttpRequest, ParseHttpUrl) {
    auto t = parseHttpUrl("HTTP://Host.ru:8080/x?y#z");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->host, "Host.ru");
    EXPECT_EQ(t->port, 8080);
    EXPECT_EQ(t->pathAndQuery, "/x?y");
    EXPECT_FALSE(parseHttpUrl("https://host/"));
    EXPECT_FALSE(parseHttpUrl("host/path"));
    EXPECT_FALSE(parseHttpUrl("http://host:0/"));
    EXPECT_FALSE(parseHttpUrl("http://host:99999/"));
    EXPECT_FALSE(parseHttpUrl("http://host:8x/"));
}

TEST(HttpResponse, BodiesByLengthChunkedAndClose) {
    const std::string marker(notFoundMarker());
    const std::string page = "<p>" + marker + "</p>";
    const std::string half1 = page.substr(0, 40), half2 = page.substr(40);
    struct Case {
        const char* name;
        std::string response;
        bool closeAfter;
    } cases[] = {
        {"length", httpResponse(page), false},
        {"chunked, marker split across chunks",
         "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n" +
             (std::ostringstream() << std::hex << half1.size()).str() + "\r\n" + half1 + "\r\n" +
             (std::ostringstream() << std::hex << half2.size()).str() + "\r\n" + half2 +
             "\r\n0\r\n\r\n",
         false},
        {"until close", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n" + page, true},
        {"HTTP/1.0 until close", "HTTP/1.0 200 OK\r\n\r\n" + page, true},
    };
    for (const Case& c : cases) {
        ScriptedServer server([&](Connection& conn) {
            if (!conn.readRequest()) return;
            if (c.closeAfter) {
                conn.send(c.response.substr(0, c.response.size() - 20));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                conn.send(c.response.substr(c.response.size() - 20));
                conn.close();
            } else {
                conn.send(c.response);
                conn.readRequest();
            }
        });
        HttpClient http;
        ResultPage result;
        ASSERT_TRUE(http.get(pageQuery(server.hostPort(), "a.ru"), result).ok) << c.name;
        EXPECT_TRUE(result.markerFound()) << c.name;
        EXPECT_EQ(result.verdict(), statusNotInIndex()) << c.name;
    }
}

TEST(HttpResponse, SuccessIsOnly2xxWithoutLocation) {
    struct Case {
        std::string response;
        bool ok;
        std::string message;
    } cases[] = {
        {httpResponse("x"), true, ""},
        {httpResponse("", "", "HTTP/1.1 204 No Content"), true, ""},
        {"HTTP/1.1 100 Continue\r\n\r\n" + httpResponse("after continue"), true, ""},
        {httpResponse("nf", "", "HTTP/1.1 404 Not Found"), false, "HTTP/1.1 404 Not Found"},
        {httpResponse("", "Location: http://x/\r\n", "HTTP/1.1 302 Found"), false,
         "HTTP/1.1 302 Found"},
        {httpResponse("", "Location: /elsewhere\r\n"), false, "HTTP/1.1 200 OK"},
        {httpResponse("", "", "HTTP/1.1 304 Not Modified"), false, "HTTP/1.1 304 Not Modified"},
        {httpResponse("", "", "HTTP/1.1 500 Внутренняя  ошибка"), false,
         "HTTP/1.1 500 Внутренняя  ошибка"},
    };
    for (const Case& c : cases) {
        ScriptedServer server(answerAlways(c.response));
        HttpClient http;
        const GetResult r = fetch(http, "http://" + server.hostPort() + "/");
        EXPECT_EQ(r.ok, c.ok) << c.response;
        EXPECT_EQ(r.message, c.message) << c.response;
        // The client stays usable after a failure.
        EXPECT_EQ(fetch(http, "http://" + server.hostPort() + "/").ok, c.ok);
    }
}

TEST(HttpResponse, HeadRules) {
    using S = ResponseHead::Step;
    struct Case {
        std::vector<std::string> lines;
        S last;
        std::string failure;
    } cases[] = {
        {{"HTTP/1.1 200 OK", "A: b", ""}, S::ReadBody, ""},
        {{"HTTP/1.0 204", ""}, S::ReadBody, ""},
        {{"HTTP/1.1 100 Continue", "", "HTTP/1.1 200 OK", ""}, S::ReadBody, ""},
        {{"HTTP/1.1 101 x", "X: y", "", "HTTP/1.1 404 Nope", ""}, S::Fail, "HTTP/1.1 404 Nope"},
        {{"HTTP/1.1 200 OK", "location: /x", ""}, S::Fail, "HTTP/1.1 200 OK"},
        {{"HTTP/1.1 301 Moved", ""}, S::Fail, "HTTP/1.1 301 Moved"},
        {{"HTTP/1.1 2000 OK"}, S::Fail, "Invalid HTTP response: HTTP/1.1 2000 OK"},
        {{"ICY 200 OK"}, S::Fail, "Invalid HTTP response: ICY 200 OK"},
        {{"HTTP/1.1 200 OK", std::string(16385, 'x')}, S::Fail, "Max line length exceeded."},
        {{std::string(16385, 'H')}, S::Fail, "Max line length exceeded."},
    };
    for (const Case& c : cases) {
        ResponseHead head(16384);
        std::vector<std::string> cookies;
        head.onSetCookie = [&](std::string_view v) { cookies.emplace_back(v); };
        S step = S::MoreLines;
        for (const std::string& line : c.lines) step = head.line(line);
        EXPECT_EQ(step, c.last) << c.lines[0];
        EXPECT_EQ(head.failure(), c.failure) << c.lines[0];
    }
    ResponseHead head(100);
    std::vector<std::string> seen;
    head.onHeader = [&](std::string_view v) { seen.emplace_back(v); };
    head.onSetCookie = [&](std::string_view v) { seen.push_back("cookie:" + std::string(v)); };
    for (const char* line : {"HTTP/1.1 100 Continue", "", "HTTP/1.1 200 OK", "Set-Cookie: a=1"})
        head.line(line);
    EXPECT_EQ(seen, (std::vector<std::string>{"HTTP/1.1 200 OK", "cookie: a=1", "Set-Cookie: a=1"}));
}

TEST(HttpConnection, OneConnectionKeptAndReused) {
    ScriptedServer a(answerAlways(httpResponse("a")));
    ScriptedServer b(answerAlways(httpResponse("b")));
    HttpClient http;
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(fetch(http, "http://" + a.hostPort() + "/").ok);
    EXPECT_EQ(a.connections(), 1);
    ASSERT_TRUE(fetch(http, "http://" + b.hostPort() + "/").ok);
    ASSERT_TRUE(fetch(http, "http://" + a.hostPort() + "/").ok);
    EXPECT_EQ(a.connections(), 2);  // another host in between closed the first connection
    EXPECT_EQ(b.connections(), 1);
    EXPECT_EQ(http.connectionsOpened(), 3);
}

TEST(HttpConnection, ClosedByTheServerIsReopened) {
    ScriptedServer closing(answerAlways(httpResponse("x", "Connection: close\r\n")));
    ScriptedServer hangsUp([](Connection& c) {
        if (c.readRequest()) c.send(httpResponse("once"));
        c.close();  // without saying so
    });
    HttpClient http;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(fetch(http, "http://" + closing.hostPort() + "/").ok);
    EXPECT_EQ(closing.connections(), 3);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(fetch(http, "http://" + hangsUp.hostPort() + "/").ok);
    EXPECT_EQ(hangsUp.connections(), 3);
    EXPECT_EQ(hangsUp.requests().size(), 3u);  // nothing sent twice
}

TEST(HttpCookies, ReturnedToTheirOwnHostOnly) {
    ScriptedServer server([](Connection& c) {
        while (auto head = c.readRequest()) {
            c.send(httpResponse("x",
                                "Set-Cookie: a=1; path=/\r\n"
                                "Set-Cookie: b=2\r\n"
                                "Set-Cookie: deep=3; Path=/sub\r\n"
                                "Set-Cookie: other=4; domain=.example.com\r\n"
                                "Set-Cookie: evil=5\rX-Injected: 1\r\n"
                                "Set-Cookie: a=11\r\n"));
        }
    });
    HttpClient http;
    const std::string port = std::to_string(server.port());
    ASSERT_TRUE(fetch(http, "http://127.0.0.1:" + port + "/").ok);
    ASSERT_TRUE(fetch(http, "http://127.0.0.1:" + port + "/second").ok);
    ASSERT_TRUE(fetch(http, "http://localhost:" + port + "/").ok);
    const auto r = server.requests();
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0], expectedRequest("/", "127.0.0.1"));
    EXPECT_EQ(r[1], expectedRequest("/second", "127.0.0.1", "a=11; b=2"));
    EXPECT_EQ(r[2], expectedRequest("/", "localhost"));  // another host name gets none of them
}

TEST(HttpCookies, JarRules) {
    CookieJar jar;
    jar.store("www.yandex.ru", "dot=1; Domain=.yandex.ru");
    jar.store("www.yandex.ru", "nodot=2; Domain=yandex.ru");
    jar.store("www.yandex.ru", "own=3; Domain=www.yandex.ru; HttpOnly");
    jar.store("www.yandex.ru", "gone=4");
    jar.store("www.yandex.ru", "gone=; Max-Age=0");
    jar.store("www.yandex.ru", "old=5; Expires=Thu, 01 Jan 1970 00:00:00 GMT");
    jar.store("www.yandex.ru", "=novalue");
    EXPECT_EQ(jar.headerFor("www.yandex.ru"), "dot=1; own=3");
    EXPECT_EQ(jar.headerFor("yandex.ru"), "");
    for (int i = 0; i < 200; ++i) jar.store("flood.ru", "c" + std::to_string(i) + "=v");
    EXPECT_EQ(jar.size(), 3u + CookieJar::kMaxCookiesPerHost);
}

TEST(HttpFailure, SocketErrorNumbersAndTexts) {
    struct Case {
        int err;
        std::string message;
    } cases[] = {
        {ECONNREFUSED, "Socket Error # 10061\r\nConnection refused."},
        {ETIMEDOUT, "Socket Error # 10060\r\nConnection timed out."},
        {ECONNRESET, "Socket Error # 10054\r\nConnection reset by peer."},
        {EPIPE, "Socket Error # 10054\r\nConnection reset by peer."},
        {ECONNABORTED, "Socket Error # 10053\r\nSoftware caused connection abort."},
        {ENETUNREACH, "Socket Error # 10051\r\nNetwork is unreachable."},
        {EHOSTUNREACH, "Socket Error # 10065\r\nNo route to host."},
        {EMFILE, "Socket Error # 24\r\nToo many open files."},
    };
    for (const Case& c : cases) EXPECT_EQ(socketErrorFromErrno(c.err), c.message) << c.err;
    EXPECT_EQ(socketErrorMessage(kHostNotFound), "Socket Error # 11001\r\nHost not found.");
}

TEST(HttpFailure, SocketErrorsAndClosedConnections) {
    HttpClient http(quickSettings());
    int freePort;
    {
        ScriptedServer gone([](Connection&) {});
        freePort = gone.port();
    }
    EXPECT_EQ(fetch(http, "http://127.0.0.1:" + std::to_string(freePort) + "/").message,
              "Socket Error # 10061\r\nConnection refused.");
    EXPECT_EQ(fetch(http, "http://bad host/").message, "Socket Error # 11001\r\nHost not found.");

    ScriptedServer closes([](Connection& c) {
        if (c.readRequest()) c.close();
    });
    EXPECT_EQ(fetch(http, "http://" + closes.hostPort() + "/").message,
              "Connection Closed Gracefully.");

    ScriptedServer resets([](Connection& c) {
        if (!c.readRequest()) return;
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x'));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.reset();
    });
    EXPECT_EQ(fetch(http, "http://" + resets.hostPort() + "/").message,
              "Socket Error # 10054\r\nConnection reset by peer.");

    ScriptedServer shortBody([](Connection& c) {
        if (c.readRequest()) c.send("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort");
        c.close();
    });
    EXPECT_EQ(fetch(http, "http://" + shortBody.hostPort() + "/").message,
              "Connection Closed Gracefully.");
    // And the client goes on working.
    ScriptedServer fine(answerAlways(httpResponse("fine")));
    std::string body;
    EXPECT_TRUE(fetch(http, "http://" + fine.hostPort() + "/", &body).ok);
    EXPECT_EQ(body, "fine");
}

TEST(HttpFailure, LongLines) {
    struct Case {
        std::string response;
        bool ok;
    } cases[] = {
        {httpResponse("x", "X-Long: " + std::string(16384 - 8, 'a') + "\r\n"), true},
        {httpResponse("x", "X-Long: " + std::string(16384 - 7, 'a') + "\r\n"), false},
        {httpResponse("x", "X-Huge: " + std::string(300000, 'a') + "\r\n"), false},
        {"HTTP/1.1 200 " + std::string(20000, 'O') + "\r\nContent-Length: 0\r\n\r\n", false},
    };
    for (const Case& c : cases) {
        ScriptedServer server(answerAlways(c.response));
        HttpClient http(quickSettings());
        const GetResult r = fetch(http, "http://" + server.hostPort() + "/");
        EXPECT_EQ(r.ok, c.ok) << c.response.size();
        if (!c.ok) {
            EXPECT_EQ(r.message, "Max line length exceeded.");
        }
    }
}

TEST(HttpFailure, HostileServers) {
    ScriptedServer stalls([](Connection& c) {
        if (c.readRequest()) c.stall();
    });
    ScriptedServer stallsMidBody([](Connection& c) {
        if (c.readRequest()) c.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
        c.stall();
    });
    ScriptedServer endless([](Connection& c) {
        if (!c.readRequest()) return;
        c.send("HTTP/1.1 200 OK\r\n\r\n");
        const std::string block(65536, 'z');
        while (c.send(block)) {
        }
    });
    ScriptedServer garbage(answerAlways("SSH-2.0-OpenSSH\r\n\r\n"));
    ScriptedServer badChunk(answerAlways(
        "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nbody\r\n0\r\n\r\n"));

    HttpSettings settings = quickSettings();
    settings.maxBodyBytes = 1 << 20;
    HttpClient http(settings);
    EXPECT_EQ(fetch(http, "http://" + stalls.hostPort() + "/").message, "Read timed out.");
    EXPECT_EQ(fetch(http, "http://" + stallsMidBody.hostPort() + "/").message, "Read timed out.");
    EXPECT_EQ(fetch(http, "http://" + endless.hostPort() + "/").message,
              "Response body longer than 1048576 bytes.");
    const GetResult g = fetch(http, "http://" + garbage.hostPort() + "/");
    EXPECT_FALSE(g.ok);
    EXPECT_EQ(g.message.rfind("Invalid HTTP response: ", 0), 0u) << g.message;
    const GetResult b = fetch(http, "http://" + badChunk.hostPort() + "/");
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.message.rfind("Invalid HTTP response: ", 0), 0u) << b.message;

    // An endless body with no size cap ends at the cap on a request's whole time.
    HttpSettings noCap = quickSettings();
    noCap.maxBodyBytes = SIZE_MAX;
    noCap.totalTimeout = std::chrono::seconds(2);
    HttpClient patient(noCap);
    EXPECT_EQ(fetch(patient, "http://" + endless.hostPort() + "/").message,
              "Request timed out after 2 s.");
}

TEST(HttpStop, AStopEndsARequestAtOnce) {
    ScriptedServer stalls([](Connection& c) {
        if (c.readRequest()) c.stall();
    });
    HttpSettings slow;
    slow.readTimeout = std::chrono::hours(1);
    slow.totalTimeout = std::chrono::hours(1);
    StopFlag stop;
    HttpClient http(slow, &stop);
    std::thread stopper([&] {
        while (stalls.requests().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        stop.request();
    });
    EXPECT_EQ(fetch(http, "http://" + stalls.hostPort() + "/").message, "Stopped.");
    stopper.join();
    EXPECT_EQ(fetch(http, "http://" + stalls.hostPort() + "/").message, "Stopped.");
    stop.reset();
    ScriptedServer fine(answerAlways(httpResponse("fine")));
    EXPECT_TRUE(fetch(http, "http://" + fine.hostPort() + "/").ok);
}

TEST(HttpProxy, AProxyThatHangsUpIsAFailureAndIsDropped) {
    ScriptedServer hangsUp([](Connection& c) {
        if (c.readRequest()) c.close();
    });
    ScriptedServer web(answerAlways(httpResponse("<html>results</html>")));
    HttpClient http(quickSettings());
    http.setProxy("127.0.0.1", hangsUp.port());
    EXPECT_EQ(fetch(http, "http://" + web.hostPort() + "/").message, "Connection Closed Gracefully.");
    // Before a run the probe finds it dead and the run goes direct.
    prepareProxy("127.0.0.1:" + std::to_string(hangsUp.port()), "http://" + web.hostPort() + "/", http);
    EXPECT_EQ(http.proxyHost(), "");
    EXPECT_TRUE(fetch(http, "http://" + web.hostPort() + "/").ok);
}

TEST(HttpProxy, BadProxySettingsFailClearly) {
    HttpClient http(quickSettings());
    http.setProxy("user@evil", 3128);
    EXPECT_EQ(fetch(http, "http://example.com/").message, "Socket Error # 11001\r\nHost not found.");
    http.setProxy("127.0.0.1", 70000);
    EXPECT_EQ(fetch(http, "http://example.com/").message, "Invalid proxy port 70000.");
    http.setProxy("127.0.0.1", 0);
    EXPECT_EQ(fetch(http, "http://example.com/").message, "Invalid proxy port 0.");
}
