#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Message.h"

namespace veldorik {

class CurlHolder;
class StopFlag;

// One request to a search service's API.
struct ApiRequest {
    std::string url;                      // http:// or https://
    std::vector<std::string> headers;     // "Name: value"
    std::optional<std::string> postBody;  // POST with this body; GET when empty
};

// The answer, or why there is none. The failure may name the host, never the URL's query.
struct ApiResponse {
    bool ok = false;  // a whole HTTP answer came, whatever its status
    Message failure;
    long status = 0;
    std::string body;
    std::optional<long> retryAfterSeconds;  // from a "Retry-After: N" header
    std::string requestId;                  // from an "x-request-id" header
};

// How a search back end reaches its service.
class ApiTransport {
public:
    virtual ~ApiTransport() = default;
    virtual ApiResponse send(const ApiRequest& request) = 0;
    // An empty host means direct. HTTPS goes through the proxy with CONNECT.
    virtual void setProxy(std::string host, int port) = 0;
};

struct ApiClientSettings {
    std::string caFile;  // the certificates trusted; empty: the system's store
    std::chrono::milliseconds connectTimeout{15'000};
    std::chrono::milliseconds readTimeout{30'000};  // without a byte from the server
    std::chrono::milliseconds totalTimeout{120'000};
    std::size_t maxBodyBytes = 8u << 20;  // a search answer is a few tens of KiB
    std::string userAgent = "Veldorik/1.0";
};

// HTTP and HTTPS on libcurl for the API back ends. The server's certificate and host name are
// always verified. One connection is kept for the next request. One thread uses it at a time;
// a StopFlag ends a request in progress from another thread.
class ApiClient final : public ApiTransport {
public:
    explicit ApiClient(ApiClientSettings settings = {}, const StopFlag* stop = nullptr);
    ~ApiClient() override;
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    ApiResponse send(const ApiRequest& request) override;
    void setProxy(std::string host, int port) override;

private:
    ApiClientSettings m_settings;
    const StopFlag* m_stop;
    std::unique_ptr<CurlHolder> m_curl;
    std::string m_proxy;  // "http://host:port" or empty
};

}  // namespace veldorik
