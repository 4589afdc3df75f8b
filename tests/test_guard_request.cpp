// The guard proxy's reading of the engine's requests: the host and port judged are those the
// request names in every form it can take, the head sent on keeps none of the proxy's own
// headers and asks for one request a connection, and the tests' names resolve as given.
#include <gtest/gtest.h>

#include "render/GuardRequest.h"

using namespace veldorik;

TEST(GuardRequest, HostAndPortInEveryForm) {
    struct Case {
        const char* head;
        bool tunnel;
        const char* host;
        const char* port;
        const char* path;
    };
    const Case cases[] = {
        {"CONNECT site.ru:443 HTTP/1.1\r\nHost: site.ru:443\r\n\r\n", true, "site.ru", "443", ""},
        {"CONNECT [::ffff:127.0.0.1]:8443 HTTP/1.1\r\n\r\n", true, "::ffff:127.0.0.1", "8443", ""},
        {"GET http://Site.RU/a?b=1 HTTP/1.1\r\n\r\n", false, "site.ru", "80", "/a?b=1"},
        {"POST http://127.0.0.2:8080/x HTTP/1.1\r\n\r\n", false, "127.0.0.2", "8080", "/x"},
        {"GET http://[::1]:81 HTTP/1.1\r\n\r\n", false, "::1", "81", "/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.head);
        const std::optional<GuardRequest> r = parseGuardRequest(c.head);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->tunnel, c.tunnel);
        EXPECT_EQ(r->host, c.host);
        EXPECT_EQ(r->port, c.port);
        EXPECT_EQ(r->path, c.path);
    }
    for (const char* bad :
         {"GET ftp://site.ru/ HTTP/1.1\r\n\r\n", "GET /local HTTP/1.1\r\n\r\n",
          "CONNECT :443 HTTP/1.1\r\n\r\n", "GET http://site.ru:8x/ HTTP/1.1\r\n\r\n",
          "GET http://site.ru/ SPDY/3\r\n\r\n", "\r\n"})
        EXPECT_FALSE(parseGuardRequest(bad)) << bad;
}

TEST(GuardRequest, HeadSentOnAndNamesGiven) {
    const std::optional<GuardRequest> r = parseGuardRequest(
        "GET http://site.ru/p HTTP/1.1\r\nHost: site.ru\r\nProxy-Connection: keep-alive\r\n"
        "Proxy-Authorization: Basic eA==\r\nConnection: keep-alive\r\nKeep-Alive: 5\r\n"
        "Accept: */*\r\n\r\n");
    ASSERT_TRUE(r);
    EXPECT_EQ(forwardedHead(*r, ""),
              "GET /p HTTP/1.1\r\nHost: site.ru\r\nAccept: */*\r\nConnection: close\r\n\r\n");
    // To the user's proxy: the judged address, never the name it would resolve again.
    EXPECT_EQ(forwardedHead(*r, "2a00:1450::1"),
              "GET http://[2a00:1450::1]:80/p HTTP/1.1\r\nHost: site.ru\r\nAccept: */*\r\n"
              "Connection: close\r\n\r\n");
    EXPECT_EQ(tunnelRequest("8.8.8.8", "443"),
              "CONNECT 8.8.8.8:443 HTTP/1.1\r\nHost: 8.8.8.8:443\r\n\r\n");

    const std::vector<std::string> given = {"inside.test:81:[::ffff:127.0.0.1],127.0.0.2"};
    EXPECT_EQ(givenAddresses(given, "inside.test", "81"),
              (std::vector<std::string>{"::ffff:127.0.0.1", "127.0.0.2"}));
    EXPECT_TRUE(givenAddresses(given, "inside.test", "82").empty());
    EXPECT_TRUE(givenAddresses(given, "other.test", "81").empty());
    EXPECT_EQ(splitHostPort("proxy.lan:3128"),
              (std::pair<std::string, std::string>{"proxy.lan", "3128"}));
    EXPECT_EQ(splitHostPort("[::1]:3128"), (std::pair<std::string, std::string>{"::1", "3128"}));
}
