// What the two network clients share, against loopback servers: the read time-out counts the
// time since the server's last byte, one stop wakes every request under way on the flag, and a
// head too long for libcurl is told as such.

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "ScriptedServer.h"
#include "TestSupport.h"
#include "base/Message.h"
#include "base/StopFlag.h"
#include "net/ApiClient.h"
#include "net/HttpClient.h"

using namespace veldorik;
using namespace veldorik::test;
using namespace std::chrono_literals;

namespace {

HttpSettings httpWith(std::chrono::milliseconds readTimeout,
                      std::chrono::milliseconds totalTimeout = 60s) {
    HttpSettings s;
    s.readTimeout = readTimeout;
    s.totalTimeout = totalTimeout;
    return s;
}

ApiClientSettings apiWith(std::chrono::milliseconds readTimeout,
                          std::chrono::milliseconds totalTimeout = 60s) {
    ApiClientSettings s;
    s.readTimeout = readTimeout;
    s.totalTimeout = totalTimeout;
    return s;
}

// The failure of one GET through each client; empty when the answer came whole.
std::string httpGet(HttpClient& http, const std::string& hostPort) {
    DiscardSink sink;
    return http.get("http://" + hostPort + "/", sink).message;
}

std::string apiGet(ApiClient& api, const std::string& hostPort) {
    const ApiResponse r = api.send({"http://" + hostPort + "/", {}, {}});
    return r.ok ? std::string() : messageText(r.failure, Language::English);
}

// Sends `bytes` one at a time, `gap` apart.
void trickle(Connection& c, std::string_view bytes, std::chrono::milliseconds gap) {
    for (char b : bytes) {
        std::this_thread::sleep_for(gap);
        if (!c.send(std::string_view(&b, 1))) return;
    }
}

}  // namespace

// A server that keeps sending, however slowly, is waited for as long as no gap between its bytes
// reaches the read time-out, whether the bytes fill the body or a header line that libcurl holds
// back until it is whole. One that falls silent is cut after the time-out, also on a connection
// kept from an earlier answer. The gaps are half the time-out and slower than a byte a second:
// a limit on the average speed would cut them.
TEST(NetReadTimeout, CountsTheTimeSinceTheLastByte) {
    struct Case {
        std::string name;
        std::chrono::milliseconds readTimeout;
        ScriptedServer::Handler handler;
        bool cut;
        bool earlierAnswer = false;  // a first request is answered on the same connection
    } cases[] = {
        {"body trickle", 3s,
         [](Connection& c) {
             if (!c.readRequest()) return;
             c.send("HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\n");
             trickle(c, "abc", 1500ms);
         },
         false},
        {"header trickle", 3s,
         [](Connection& c) {
             if (!c.readRequest()) return;
             c.send("HTTP/1.1 200 OK\r\nX-Slow: ");
             trickle(c, "abc", 1500ms);
             c.send("\r\nContent-Length: 2\r\n\r\nok");
         },
         false},
        {"silent after the request", 1s,
         [](Connection& c) {
             if (c.readRequest()) c.stall();
         },
         true},
        {"silent in the body", 1s,
         [](Connection& c) {
             if (c.readRequest()) c.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
             c.stall();
         },
         true},
        {"silent on a kept connection", 1s,
         [](Connection& c) {
             if (c.readRequest()) c.send(httpResponse("first"));
             if (c.readRequest()) c.stall();
         },
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool kept = c.earlierAnswer;
        // The two clients side by side, each with a server of its own.
        std::thread viaApi([&] {
            SCOPED_TRACE(c.name + " through the API client");
            ScriptedServer server(c.handler);
            ApiClient api(apiWith(c.readTimeout));
            if (kept) {
                ASSERT_EQ(apiGet(api, server.hostPort()), "");
            }
            EXPECT_EQ(apiGet(api, server.hostPort()),
                      c.cut ? "The search service did not answer in time (nothing came for 1 s)."
                            : "");
            if (kept) {
                EXPECT_EQ(server.connections(), 1);
            }
        });
        {
            ScriptedServer server(c.handler);
            HttpClient http(httpWith(c.readTimeout));
            if (kept) {
                EXPECT_EQ(httpGet(http, server.hostPort()), "");
            }
            EXPECT_EQ(httpGet(http, server.hostPort()), c.cut ? "Read timed out." : "");
            if (kept) {
                EXPECT_EQ(server.connections(), 1);
            }
        }
        viaApi.join();
    }
}

// One stop ends every request under way on the flag, each client woken through its own waker:
// the clients wait for their servers with no turn of their own for minutes, so a client that
// was not woken would hold the test until its deadline.
TEST(NetStop, OneStopWakesEveryClientOnTheFlag) {
    auto silent = std::make_unique<ScriptedServer>([](Connection& c) {
        if (c.readRequest()) c.stall();
    });
    const std::string hostPort = silent->hostPort();
    StopFlag stop;
    HttpSettings patientHttp = httpWith(1h, 1h);
    patientHttp.connectTimeout = 1h;  // its timer, too, would turn the loops
    ApiClientSettings patientApi = apiWith(1h, 1h);
    patientApi.connectTimeout = 1h;
    HttpClient http1(patientHttp, &stop);
    HttpClient http2(patientHttp, &stop);
    ApiClient api(patientApi, &stop);
    const std::function<std::string()> requests[] = {
        [&] { return httpGet(http1, hostPort); },
        [&] { return httpGet(http2, hostPort); },
        [&] { return apiGet(api, hostPort); },
    };
    std::vector<std::future<std::string>> results;
    std::vector<std::thread> threads;
    for (const auto& request : requests) {
        std::packaged_task<std::string()> task(request);
        results.push_back(task.get_future());
        threads.emplace_back(std::move(task));
    }
    EXPECT_TRUE(waitUntil([&] { return silent->requests().size() == std::size(requests); }, 60s,
                          "all three requests to reach the server"));
    // Just after connecting, libcurl's own timers (the 200 ms of its address racing) still turn
    // the clients' loops; once they are quiet, only a wake-up ends the wait. No outcome depends
    // on this pause, only whether a missing wake-up shows.
    std::this_thread::sleep_for(1s);
    stop.request();
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].wait_until(deadline), std::future_status::ready)
            << "request " << i << " to end after the stop";
    silent.reset();  // ends, by closing, any request that the stop did not
    for (std::thread& t : threads) t.join();
    for (std::size_t i = 0; i < results.size(); ++i)
        EXPECT_EQ(results[i].get(), "Stopped.") << "request " << i;
}

// A head past libcurl's own limit is no lack of memory: each client says the head is too long.
TEST(NetFailure, AHugeHeaderLineIsToldAsTooLong) {
    const std::string hugeLine = "X-Huge: " + std::string(1 << 20, 'a') + "\r\n";
    ScriptedServer server(answerAlways(httpResponse("x", hugeLine)));
    HttpClient http(httpWith(10s));
    EXPECT_EQ(httpGet(http, server.hostPort()), "Max line length exceeded.");
    ApiClient api(apiWith(10s));
    const ApiResponse r = api.send({"http://" + server.hostPort() + "/", {}, {}});
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failure.id, Message::Id::HeaderTooLong);
    EXPECT_EQ(messageText(r.failure, Language::English), "The answer's header is too long.");
    EXPECT_EQ(messageText(r.failure, Language::Russian), "Заголовок ответа слишком длинный.");
    // And the client goes on working.
    ScriptedServer fine(answerAlways(httpResponse("fine")));
    EXPECT_EQ(apiGet(api, fine.hostPort()), "");
}

// The failures users meet are told in Russian from the failure's kind, never in libcurl's
// English words; the English keeps them, as it always has.
TEST(NetFailureTexts, ToldInRussianWithoutLibcurlsWords) {
    struct Case {
        std::string name;
        ScriptedServer::Handler handler;  // none: nothing listens
        std::string english, russian;
    };
    const Case cases[] = {
        {"nothing listens", {}, "Socket Error # 10061\r\nConnection refused. (",
         "Не удалось соединиться с сервисом поиска (соединение отклонено)."},
        {"silent", [](Connection& c) { if (c.readRequest()) c.stall(); },
         "The search service did not answer in time (nothing came for 1 s).",
         "Сервис поиска не ответил вовремя."},
        {"cut off", [](Connection& c) {
             if (c.readRequest()) c.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
             c.close();
         },
         "The connection to the search service broke off (", "Соединение с сервисом поиска оборвалось."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string hostPort;
        std::optional<ScriptedServer> server;
        if (c.handler) {
            server.emplace(c.handler);
            hostPort = server->hostPort();
        } else {
            hostPort = ScriptedServer(answerAlways("")).hostPort();  // closed once made
        }
        ApiClient api(apiWith(1s));
        const ApiResponse r = api.send({"http://" + hostPort + "/", {}, {}});
        ASSERT_FALSE(r.ok);
        const std::string english = messageText(r.failure, Language::English);
        EXPECT_EQ(english.rfind(c.english, 0), 0u) << english;
        EXPECT_EQ(messageText(r.failure, Language::Russian), c.russian);
    }
}
