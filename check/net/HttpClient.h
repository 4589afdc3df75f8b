#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/CookieJar.h"
#include "net/Http.h"

namespace veldorik {

class StopFlag;

struct HttpSettings {
    std::string userAgent = "Mozilla/3.0 (compatible; Indy Library)";
    std::string accept = "text/html, */*";
    std::string contentType = "text/html";
    // A request fails when connecting takes longer than connectTimeout, when no byte arrives for
    // readTimeout, or when the whole request takes longer than totalTimeout.
    std::chrono::milliseconds connectTimeout{15'000};
    std::chrono::milliseconds readTimeout{30'000};
    std::chrono::milliseconds totalTimeout{120'000};
    std::size_t maxLineLength = 16384;          // of the status line or a header line
    std::size_t maxBodyBytes = 64u << 20;       // a result page is a few hundred KiB
};

// Where a URL's request goes and what its request line names.
struct HttpTarget {
    std::string host;
    int port = 80;
    std::string pathAndQuery;  // as sent directly: "/" at the least
};

// Applies the client's URL handling (every backslash becomes a slash, the first "#" and what
// follows it are dropped, nothing is encoded) and splits an "http://host[:port]/..." URL.
std::optional<HttpTarget> parseHttpUrl(std::string_view url);

// The HTTP/1.1 client of the program: one object, one kept-alive connection, the request
// headers Content-Type, Host, Accept, User-Agent and Cookie in that order and nothing else,
// redirects not followed, only a 2xx answer without "Location" counts as success.
// One thread uses it at a time; a StopFlag may end a request from another thread.
class HttpClient final : public HttpGet {
public:
    explicit HttpClient(HttpSettings settings = {}, StopFlag* stop = nullptr);
    ~HttpClient() override;
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    GetResult get(std::string_view url, BodySink& sink) override;
    void setProxy(std::string host, int port) override;
    const std::string& proxyHost() const override { return m_proxyHost; }
    int proxyPort() const override { return m_proxyPort; }

    const CookieJar& cookies() const { return m_cookies; }
    // How many TCP connections the client has opened so far.
    long connectionsOpened() const { return m_connectionsOpened; }

private:
    struct Transfer;
    struct Curl;

    using Receiver = std::size_t (HttpClient::*)(const char* data, std::size_t size);

    void openCurl();
    bool dropConnection();
    // Runs a receiver for libcurl's callbacks: nothing may be thrown back through libcurl, so a
    // failure is kept for get() to rethrow and the transfer is aborted.
    std::size_t receive(Receiver receiver, const char* data, std::size_t size) noexcept;
    std::size_t onHeaderLine(const char* data, std::size_t size);
    std::size_t onBody(const char* data, std::size_t size);

    HttpSettings m_settings;
    StopFlag* m_stop;
    std::unique_ptr<Curl> m_curl;
    std::string m_proxyHost;
    int m_proxyPort = 80;
    CookieJar m_cookies;
    long m_connectionsOpened = 0;
    Transfer* m_transfer = nullptr;  // the request under way
};

}  // namespace veldorik
