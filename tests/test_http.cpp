// The HTTP client against loopback servers that show the exact bytes of each request and send
// every kind of answer, sane or hostile.

#include <arpa/inet.h>
#include <fcntl.h>
#include <locale.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <new>
#include <sstream>
#include <thread>

#include "run/CheckRun.h"
#include "net/HttpClient.h"
#include "html/Queries.h"
#include "net/ResponseHead.h"
#include "html/ResultPage.h"
#include "ScriptedServer.h"
#include "net/SocketErrors.h"
#include "base/StopFlag.h"
#include "CliProcess.h"
#include "TestSupport.h"
#include "search/Verdicts.h"

using namespace veldorik;
using namespace veldorik::test;

namespace {

// The order and spelling of these lines matter, because the tests compare whole requests byte for
// byte. HOST is a placeholder that expectedRequest() fills in.
const std::string kHeaders =
    "Content-Type: text/html\r\n"
    "Host: HOST\r\n"
    "Accept: text/html, */*\r\n"
    "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";

// Builds the complete text of a GET request, up to the blank line that ends the head. Callers pass
// the bare host name even when the URL had a port, so the comparison also pins a Host header
// without the port. An empty cookie means no Cookie line at all; otherwise it must come last.
std::string expectedRequest(const std::string& target, const std::string& host,
                            const std::string& cookie = {}) {
    std::string headers = kHeaders;
    // The search is case-sensitive, so it passes over the header name "Host" and finds the
    // placeholder; 4 is the placeholder's length.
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

// One second without data fails a read, so servers that go silent cost little time. The total
// limit is far longer, which lets the read time-out be the one that fires.
HttpSettings quickSettings() {
    HttpSettings s;
    s.readTimeout = std::chrono::seconds(1);
    s.totalTimeout = std::chrono::seconds(20);
    return s;
}

// Runs one GET with a throwaway sink. The body is copied out on failure too, so it can then hold a
// partial body; if get() throws, the caller's string is left untouched.
GetResult fetch(HttpClient& http, const std::string& url, std::string* body = nullptr) {
    Collect sink;
    GetResult r = http.get(url, sink);
    if (body) *body = sink.body;
    return r;
}

}  // namespace

// Sends one page query and both forms of the link query over a direct connection, then compares
// the requests in the order they were sent.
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
    // In the third target the quotes around the phrase stay literal, while the quotes in the part
    // after it are sent as %22. The two are expected to differ, so a change that encodes them
    // alike fails here.
    const std::string targets[] = {
        "/yandsearch?text=url%3D%22www.site.ru%22+%7C+url%3D%22site.ru%22",
        "/yandsearch?text=" + cp("купить+слона") +
            "%3C%3C%28url%3D%22www.site.ru+%22+%7C+url%3D%22site.ru+%22%29",
        "/yandsearch?text=\"" + cp("купить+слона") +
            "\"%3C%3C%28url%3D%22www.site.ru+%22+%7C+url%3D%22site.ru+%22%29",
    };
    for (const std::string& url : urls) ASSERT_TRUE(fetch(http, url).ok) << url;
    const auto requests = server.requests();
    // A fatal check, since the loop below indexes requests and would read past the end if one were
    // absent.
    ASSERT_EQ(requests.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(requests[i], expectedRequest(targets[i], "127.0.0.1"));
}

// The scripted server plays the proxy and answers by itself, so neither named site is contacted.
// The request line must carry scheme, host and an explicit :80, while the Host header still has
// the name alone.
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

// Backslashes become slashes, in the query as well, and everything from the first # is dropped.
// Spaces, quotes and existing escapes pass unchanged. NUL, CR and LF are percent-encoded, because
// a raw line break would end the request line early. A missing path becomes "/", so a base
// followed by "?q" gives "/?q".
TEST(HttpRequest, UrlHandling) {
    ScriptedServer server(answerAlways(httpResponse("ok")));
    HttpClient http;
    const std::string base = "http://" + server.hostPort();
    struct Case {
        // The case with control characters gives its length, 11, explicitly: built from a plain C
        // string it would end at the NUL, after "/nul".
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

// The scheme matches in any letter case, but the host keeps the case it was written in. The
// fragment is dropped, and a port that is zero, above 65535 or followed by other characters makes
// the whole URL invalid.
TEST(HttpRequest, ParseHttpUrl) {
    auto t = parseHttpUrl("HTTP://Host.ru:8080/x?y#z");
    // Stops the test here on a failed parse, since the next lines dereference the result.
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

// Delivers the same page with each way of marking the end of a body and expects the same verdict,
// so neither the framing nor the places where the data is cut may hide the marker.
TEST(HttpResponse, BodiesByLengthChunkedAndClose) {
    const std::string marker(notFoundMarker());
    const std::string page = "<p>" + marker + "</p>";
    // The marker starts at byte 3, after "<p>", so a cut at byte 40 falls inside it as long as the
    // marker is longer than 37 bytes. A page shorter than 40 bytes would make substr() throw.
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
                // Holds back the last 20 bytes: the four of "</p>" and 16 before them, which
                // belong to the marker. The pause makes it likely that the client receives the
                // marker in two pieces.
                conn.send(c.response.substr(0, c.response.size() - 20));
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                conn.send(c.response.substr(c.response.size() - 20));
                conn.close();
            } else {
                conn.send(c.response);
                // Waits for another request instead of closing, so the client has to find the end
                // of the body from the length or the last chunk.
                conn.readRequest();
            }
        });
        HttpClient http;
        ResultPage result;
        // The result page is itself the sink, so it sees the body in the pieces in which the
        // client hands it over.
        ASSERT_TRUE(http.get(pageQuery(server.hostPort(), "a.ru"), result).ok) << c.name;
        EXPECT_TRUE(result.markerFound()) << c.name;
        EXPECT_EQ(result.verdict(), statusNotInIndex()) << c.name;
    }
}

// An interim 100 response is skipped and the one after it decides. A Location header turns even a
// 200 into a failure, and redirects are not followed. The message on failure is the status line
// exactly as received, with its double space and non-ASCII text; on success it is empty.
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

// Feeds lines straight to the head parser, with no network. An empty line ends a head: after a 1xx
// status the parser waits for another head, otherwise it settles on reading the body or failing. A
// malformed status line or an overlong line fails at once, without waiting for the empty line.
TEST(HttpResponse, HeadRules) {
    using S = ResponseHead::Step;
    struct Case {
        std::vector<std::string> lines;
        // The step returned for the final line of the case.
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
        // The limit is inclusive: the cases with 16385 characters are one over it.
        ResponseHead head(16384);
        std::vector<std::string> cookies;
        head.onSetCookie = [&](std::string_view v) { cookies.emplace_back(v); };
        S step = S::MoreLines;
        // Each line overwrites the step, so only the answer to the last line is checked.
        for (const std::string& line : c.lines) step = head.line(line);
        EXPECT_EQ(step, c.last) << c.lines[0];
        EXPECT_EQ(head.failure(), c.failure) << c.lines[0];
    }
    // The second part checks what the callbacks report. Nothing of the interim head is passed on,
    // the final status line counts as a header, and a cookie is reported before its raw line. The
    // cookie value keeps the space after the colon, hence "cookie: a=1".
    ResponseHead head(100);
    std::vector<std::string> seen;
    head.onHeader = [&](std::string_view v) { seen.emplace_back(v); };
    head.onSetCookie = [&](std::string_view v) { seen.push_back("cookie:" + std::string(v)); };
    for (const char* line : {"HTTP/1.1 100 Continue", "", "HTTP/1.1 200 OK", "Set-Cookie: a=1"})
        head.line(line);
    EXPECT_EQ(seen, (std::vector<std::string>{"HTTP/1.1 200 OK", "cookie: a=1", "Set-Cookie: a=1"}));
}

// The client holds one connection at a time. Five requests to the first server share one, the
// second server takes its place, and going back to the first opens another: 2 + 1 = 3 in total.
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

// The first server announces that it will close, the second just closes after a complete answer.
// In both cases each of the three requests must succeed on a connection of its own.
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

// The second request shows which cookies came back. The later a=11 replaces a=1 but keeps its
// place before b. The cookie for /sub does not go to /second, the one for a foreign domain is left
// out, and so is the one with a bare CR, which could otherwise add a header line to the request.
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
    // Both names reach the same server on the same port, so the third request differs from the
    // first in nothing but the host name.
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

// A domain with a leading dot, or one equal to the host, is accepted and the cookie goes back to
// the host that set it. That does not extend to the parent: yandex.ru gets nothing. Max-Age=0 and
// a past Expires keep a cookie from being sent, as does a missing name.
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
    // The first 3 are entries left from the other host, one more than the two it is sent, so the
    // size is not a count of sendable cookies. The flood uses 200 different names, so this check
    // needs the cap to be 200 at most.
    EXPECT_EQ(jar.size(), 3u + CookieJar::kMaxCookiesPerHost);
}

// Errors with a Windows Sockets counterpart are reported under that number, and EPIPE shares the
// one for a reset connection. EMFILE has none in the table and keeps its errno value, 24. The text
// follows a CRLF and ends with a full stop.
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
    // A failed lookup has no errno value, so its code is passed to the formatting function
    // directly.
    EXPECT_EQ(socketErrorMessage(kHostNotFound), "Socket Error # 11001\r\nHost not found.");
}

// An error with no Windows number keeps the C library's text, which comes in the language and
// character set of the locale; the message holds it in UTF-8 whatever that set is.
TEST(HttpFailure, SystemErrorTextsInARussianLocale) {
    // Counts the locales found on this machine; with none, the test is skipped instead of passing
    // without having checked anything.
    int tried = 0;
    for (const char* name : {"ru_RU.UTF-8", "ru_RU.KOI8-R"}) {
        // Returns null when the locale is not installed.
        const locale_t russian = ::newlocale(LC_ALL_MASK, name, nullptr);
        if (!russian) continue;
        ++tried;
        const locale_t before = ::uselocale(russian);  // this thread only
        // The text must be fetched while the Russian locale is current. The old one is restored
        // before the new one is freed, because a locale object must not be freed while a thread
        // still uses it.
        const std::string message = socketErrorFromErrno(EMFILE);
        ::uselocale(before);
        ::freelocale(russian);
        EXPECT_EQ(message, "Socket Error # 24\r\nСлишком много открытых файлов.")
            << name;
    }
    if (tried == 0) GTEST_SKIP() << "no Russian locale here (scripts/setup.sh generates them)";
}

// One client goes through a refused connect, a bad name, a close before any answer, a reset in the
// body and a body cut short. Each must give its own message and leave the client fit for the next
// request.
TEST(HttpFailure, SocketErrorsAndClosedConnections) {
    HttpClient http(quickSettings());
    // Taken from a server that is gone by the end of the block, so that nothing listens on the
    // port when the client connects.
    int freePort;
    {
        ScriptedServer gone([](Connection&) {});
        freePort = gone.port();
    }
    EXPECT_EQ(fetch(http, "http://127.0.0.1:" + std::to_string(freePort) + "/").message,
              "Socket Error # 10061\r\nConnection refused.");
    // The space makes the name unusable, and the user sees the same message as for a name that was
    // not found.
    EXPECT_EQ(fetch(http, "http://bad host/").message, "Socket Error # 11001\r\nHost not found.");

    ScriptedServer closes([](Connection& c) {
        if (c.readRequest()) c.close();
    });
    EXPECT_EQ(fetch(http, "http://" + closes.hostPort() + "/").message,
              "Connection Closed Gracefully.");

    // Promises 100000 bytes and sends 5000. The pause gives the client time to take in the head
    // and part of the body, so the reset arrives in the middle of the transfer.
    ScriptedServer resets([](Connection& c) {
        if (!c.readRequest()) return;
        c.send("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, 'x'));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        c.reset();
    });
    EXPECT_EQ(fetch(http, "http://" + resets.hostPort() + "/").message,
              "Socket Error # 10054\r\nConnection reset by peer.");

    // An orderly close after 5 of 100 promised bytes is still a failure, with the same message as
    // a close before any answer.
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

// The limit of 16384 covers the header name but not the line end. "X-Long: " takes 8 characters,
// so 16376 more just fit and 16377 are one too many. The last case shows that the status line is
// held to the same limit.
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

// Servers that go silent, never stop sending or break the protocol. The first five share one
// client, so each failure must also leave it able to make the next request.
TEST(HttpFailure, HostileServers) {
    ScriptedServer stalls([](Connection& c) {
        if (c.readRequest()) c.stall();
    });
    // Sends 3 of the 10 promised bytes, so the read time-out has to work inside a body as well as
    // before the head.
    ScriptedServer stallsMidBody([](Connection& c) {
        if (c.readRequest()) c.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
        c.stall();
    });
    // With neither a length nor chunks, the body would last until the close, which this server
    // never makes. The loop ends when a send fails, after the client has dropped the connection.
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
    // 1 << 20 is 1048576, the number in the expected message. Sixteen blocks of 65536 bytes reach
    // it exactly, and the next byte goes over.
    settings.maxBodyBytes = 1 << 20;
    HttpClient http(settings);
    EXPECT_EQ(fetch(http, "http://" + stalls.hostPort() + "/").message, "Read timed out.");
    EXPECT_EQ(fetch(http, "http://" + stallsMidBody.hostPort() + "/").message, "Read timed out.");
    EXPECT_EQ(fetch(http, "http://" + endless.hostPort() + "/").message,
              "Response body longer than 1048576 bytes.");
    const GetResult g = fetch(http, "http://" + garbage.hostPort() + "/");
    EXPECT_FALSE(g.ok);
    // rfind() with position 0 can match only at the start, so this tests for the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(g.message.rfind("Invalid HTTP response: ", 0), 0u) << g.message;
    const GetResult b = fetch(http, "http://" + badChunk.hostPort() + "/");
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.message.rfind("Invalid HTTP response: ", 0), 0u) << b.message;

    // An endless body with no size cap ends at the cap on a request's whole time.
    HttpSettings noCap = quickSettings();
    // Data keeps arriving, so the read time-out does not fire, and with the size cap out of the
    // way only the total of 2 seconds can end the request.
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
    // Hour-long limits keep a time-out from ending the request before the stop does.
    slow.readTimeout = std::chrono::hours(1);
    slow.totalTimeout = std::chrono::hours(1);
    StopFlag stop;
    HttpClient http(slow, &stop);
    std::thread stopper([&] {
        // Stopped even if the request never came, so that the request ends and the test fails.
        EXPECT_TRUE(waitUntil([&] { return !stalls.requests().empty(); }, std::chrono::seconds(60),
                              "the request to reach the server"));
        stop.request();
    });
    EXPECT_EQ(fetch(http, "http://" + stalls.hostPort() + "/").message, "Stopped.");
    stopper.join();
    // The flag stays set until it is reset, so a request begun after the stop ends the same way;
    // reset() makes the client usable again.
    EXPECT_EQ(fetch(http, "http://" + stalls.hostPort() + "/").message, "Stopped.");
    stop.reset();
    ScriptedServer fine(answerAlways(httpResponse("fine")));
    EXPECT_TRUE(fetch(http, "http://" + fine.hostPort() + "/").ok);
}

// Sockets of this process in SYN_SENT towards a loopback port: a connect still under way.
int connectsUnderWay(int port) {
    std::ifstream tcp("/proc/net/tcp");
    std::string line;
    std::getline(tcp, line);  // the column names
    int count = 0;
    while (std::getline(tcp, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state;
        // The columns are separated by spaces; only the remote address and the state are used, and
        // the first fields are read to get past them.
        fields >> slot >> local >> remote >> state;
        const std::size_t colon = remote.find(':');
        // The port is in hexadecimal after the colon: "0100007F:1F90" is port 8080. State 02 is
        // SYN_SENT. The address part is not compared.
        if (colon != std::string::npos && std::stoi(remote.substr(colon + 1), nullptr, 16) == port &&
            state == "02")
            ++count;
    }
    return count;
}

// A loopback port whose accept queue is full: a new connect to it stays unanswered.
class FullBacklog {
public:
    // Any failure on the way leaves m_filled at 0, so port() returns 0 and the caller can skip its
    // test.
    FullBacklog() {
        m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof addr;
        // Port 0 lets the kernel choose a free port, and getsockname() writes it back into addr,
        // which then serves as the target of the fillers.
        if (::bind(m_listen, reinterpret_cast<sockaddr*>(&addr), size) != 0 ||
            ::listen(m_listen, 0) != 0 ||
            ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&addr), &size) != 0)
            return;
        m_port = ntohs(addr.sin_port);
        // Fill the queue until a connect stays unanswered; that one shows the queue is full.
        for (int i = 0; i < 16 && m_filled == 0; ++i) {
            // Non-blocking, so connect() returns at once even when nobody answers. Its result is
            // not needed: the socket table shows whether the connect is still pending.
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            m_fillers.push_back(fd);
            ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            // Up to 20 looks 10 ms apart give each filler 200 ms. A loopback connect that is
            // accepted into the queue leaves SYN_SENT almost at once, so one still there after a
            // pause is taken as unanswered.
            for (int wait = 0; wait < 20 && m_filled == 0; ++wait) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
                m_filled = connectsUnderWay(m_port);
            }
        }
    }
    ~FullBacklog() {
        for (int fd : m_fillers) ::close(fd);
        if (m_listen >= 0) ::close(m_listen);
    }
    // The port, or 0 when the queue could not be filled.
    int port() const { return m_filled > 0 ? m_port : 0; }
    // True once a connect other than the fillers' is under way.
    bool anotherConnectUnderWay() const { return connectsUnderWay(m_port) > m_filled; }

private:
    int m_listen = -1;
    int m_port = 0;
    // How many connects were pending when the queue proved full. It is the baseline for
    // anotherConnectUnderWay(), and 0 means the set-up failed.
    int m_filled = 0;
    // Kept open until destruction, because closing the unanswered filler would lower the count
    // that m_filled is compared with.
    std::vector<int> m_fillers;
};

// A sink that says when the response has reached it.
struct Watch final : BodySink {
    // Atomic because the request's thread sets them while the stopper thread polls them.
    std::atomic<bool> header{false}, body{false};
    void onHeader(std::string_view line) override {
        // The status line is reported as a header too, so only an X- line proves that the request
        // has got as far as the header lines.
        if (line.rfind("X-", 0) == 0) header = true;
    }
    void onBody(const char*, std::size_t) override { body = true; }
};

// The connect time-out is raised as well, since one of the phases never gets past connecting.
HttpSettings patientSettings() {
    HttpSettings s;
    s.connectTimeout = s.readTimeout = s.totalTimeout = std::chrono::hours(1);
    return s;
}

// A stop from another thread ends a request in each phase it can be caught in on loopback: while
// connecting, while waiting for the status line, between header lines and inside the body. The
// time-outs are an hour long, so only the stop can end these requests.
TEST(HttpStop, AStopEndsARequestInEveryPhase) {
    FullBacklog full;
    if (full.port() == 0) GTEST_SKIP() << "cannot fill a loopback accept queue here";
    ScriptedServer silent([](Connection& c) {
        if (c.readRequest()) c.stall();
    });
    ScriptedServer midHead([](Connection& c) {
        if (c.readRequest()) c.send("HTTP/1.1 200 OK\r\nX-First: 1\r\n");
        c.stall();
    });
    ScriptedServer midBody([](Connection& c) {
        if (c.readRequest()) c.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
        c.stall();
    });
    ScriptedServer fine(answerAlways(httpResponse("fine")));

    struct Phase {
        std::string name;
        int port;
        // Polled from the stopper thread. While connecting or waiting for the status line the sink
        // has seen nothing, so those two phases are recognised from the port or the server
        // instead.
        std::function<bool(const Watch&)> reached;
    } phases[] = {
        {"connect", full.port(), [&](const Watch&) { return full.anotherConnectUnderWay(); }},
        {"status line", silent.port(), [&](const Watch&) { return !silent.requests().empty(); }},
        {"headers", midHead.port(), [](const Watch& w) { return w.header.load(); }},
        {"body", midBody.port(), [](const Watch& w) { return w.body.load(); }},
    };
    StopFlag stop;
    HttpClient http(patientSettings(), &stop);
    for (const Phase& p : phases) {
        SCOPED_TRACE(p.name);
        stop.reset();
        Watch sink;
        std::thread stopper([&] {
            // A failed wait is recorded but does not keep the stop from being requested; otherwise
            // get() could hang for an hour.
            EXPECT_TRUE(waitUntil([&] { return p.reached(sink); }, std::chrono::seconds(60),
                                  "the request to be in its " + p.name + " phase"));
            stop.request();
        });
        const GetResult r = http.get("http://127.0.0.1:" + std::to_string(p.port) + "/", sink);
        // Joined before the flag is reset, so a late stop cannot hit the next request, and before
        // the sink it refers to goes out of scope.
        stopper.join();
        EXPECT_EQ(r.message, "Stopped.");
        // And the client goes on working.
        stop.reset();
        EXPECT_TRUE(fetch(http, "http://" + fine.hostPort() + "/").ok);
    }
}

// The name lookup, the one phase loopback cannot hold by itself: in a process of its own whose
// name server (127.0.0.1:53, mounted over /etc/resolv.conf in a private mount namespace) takes
// each query and never answers. Exit 0: stopped at once; 77: could not be set up here.
int stopDuringLookup() {
    // The new namespace needs privileges. Making every mount in it private keeps the later mount
    // over /etc/resolv.conf from spreading to the rest of the system.
    if (::unshare(CLONE_NEWNS) != 0 ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return 77;
    const int dns = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(53);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 53 may be taken or not allowed, which counts as a set-up that is not possible here, not
    // as a failure.
    if (::bind(dns, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return 77;
    TempDir dir;
    // Long waits and many tries: unanswered, one lookup takes minutes.
    writeFile(dir.file("resolv.conf"), "nameserver 127.0.0.1\noptions timeout:30 attempts:5\n");
    // Must be in place before the client looks up its first name, so that the resolver reads this
    // file.
    if (::mount(dir.file("resolv.conf").c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) !=
        0)
        return 77;

    StopFlag stop;
    HttpClient http(patientSettings(), &stop);
    std::thread stopper([&] {
        char query[512];
        // A query arriving proves that the lookup is under way, which is the moment to stop it.
        // When shutdown() wakes the call instead, it returns no data and no stop is requested.
        if (::recv(dns, query, sizeof query, 0) > 0) stop.request();
    });
    const GetResult r = fetch(http, "http://lookup-never-answered.test/");
    // The stopper is done with the flag before the flag goes; a lookup that never asked the
    // name server leaves it waiting, and this wakes it (Linux wakes even an unconnected socket).
    ::shutdown(dns, SHUT_RDWR);
    stopper.join();
    // Any other outcome, even a different error, counts as a failure, and its text goes to stderr
    // for the parent's log.
    if (r.message == "Stopped.") return 0;
    std::fprintf(stderr, "lookup ended with: %s\n", r.message.c_str());
    return 1;
}

TEST(HttpStop, AStopEndsANameLookupAtOnce) {
    // A separate process keeps the changed mounts away from the other tests and lets the parent
    // put a limit on the wait.
    Process child = forkRunning(stopDuringLookup, "the stopped name lookup");
    // A lookup that the stop did not end would last minutes; a minute is plenty for one it did.
    const int status = child.wait(std::chrono::minutes(1));
    ASSERT_NE(status, -1) << "the stop waited for the name lookup";
    // Checked before the status is read as an exit code, where 77 means skip and anything else but
    // 0 means failure.
    ASSERT_TRUE(child.exited) << status;
    if (status == 77) GTEST_SKIP() << "needs a private mount namespace and 127.0.0.1:53 (root)";
    EXPECT_EQ(status, 0);
}

// Stops a request that has not ended within a minute, so that a hang fails the test instead of
// holding it.
class Watchdog {
public:
    // The thread keeps a reference to the flag, so the flag must outlive the watchdog.
    explicit Watchdog(StopFlag& stop)
        : m_thread([this, &stop] {
              std::unique_lock lock(m_mutex);
              // Returns the value of m_done: true when the destructor ended the wait, false after
              // a full minute. The predicate is also tested before sleeping, so a watchdog
              // destroyed at once does not miss its signal.
              if (!m_cv.wait_for(lock, std::chrono::minutes(1), [this] { return m_done; }))
                  stop.request();
          }) {}
    ~Watchdog() {
        {
            // Setting m_done under the mutex keeps the change from falling between the thread's
            // test and its sleep, where the notification would be lost. The lock is released
            // before join(), as the thread needs it to finish.
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    // Declared last so that the mutex, the condition variable and m_done exist before the thread
    // starts using them.
    std::thread m_thread;
};

// libcurl's callbacks are C: an exception thrown by the sink (here an allocation failure) must
// come out of get() only once libcurl is done, and the next request must work.
TEST(HttpFailure, AnExceptionFromTheSinkLeavesTheClientUsable) {
    struct Throws final : BodySink {
        // Chooses the callback that throws: true for the header, false for the body.
        bool inHeader;
        explicit Throws(bool h) : inHeader(h) {}
        void onHeader(std::string_view line) override {
            // Waits for this one header, so the exception comes in the middle of the head and not
            // at the status line.
            if (inHeader && line.rfind("X-Extra", 0) == 0) throw std::bad_alloc();
        }
        void onBody(const char*, std::size_t) override {
            if (!inHeader) throw std::bad_alloc();
        }
    };
    ScriptedServer server(answerAlways(httpResponse("body", "X-Extra: 1\r\n")));
    const std::string url = "http://" + server.hostPort() + "/";
    StopFlag stop;
    HttpClient http(quickSettings(), &stop);
    for (bool inHeader : {true, false}) {
        SCOPED_TRACE(inHeader ? "header" : "body");
        Throws sink(inHeader);
        EXPECT_THROW(http.get(url, sink), std::bad_alloc);
        std::string body;
        // Started after the throwing request, so it guards only the follow-up. If it fires, the
        // message becomes "Stopped." and the check below fails.
        Watchdog watchdog(stop);
        // An empty message is the sign of success.
        EXPECT_EQ(fetch(http, url, &body).message, "");
        EXPECT_EQ(body, "body");
    }
}

// First shows that a broken proxy makes the request fail even though the target could be reached
// directly: the client does not fall back by itself. Dropping the proxy is left to prepareProxy().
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
    // An empty proxy host means direct connections, which the request below confirms by
    // succeeding.
    EXPECT_EQ(http.proxyHost(), "");
    EXPECT_TRUE(fetch(http, "http://" + web.hostPort() + "/").ok);
}

// setProxy() takes whatever it is given; the bad value shows up as the message of the next
// request.
TEST(HttpProxy, BadProxySettingsFailClearly) {
    HttpClient http(quickSettings());
    // The name is refused as a host, not split at the @ into a user and a host called "evil".
    http.setProxy("user@evil", 3128);
    EXPECT_EQ(fetch(http, "http://example.com/").message, "Socket Error # 11001\r\nHost not found.");
    // Above 65535, the highest TCP port. The message repeats the number as given, not cut down to
    // 16 bits.
    http.setProxy("127.0.0.1", 70000);
    EXPECT_EQ(fetch(http, "http://example.com/").message, "Invalid proxy port 70000.");
    http.setProxy("127.0.0.1", 0);
    EXPECT_EQ(fetch(http, "http://example.com/").message, "Invalid proxy port 0.");
}
