#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace veldorik {

// Receives a response as it arrives: its header lines (status line first, without line
// breaks), then its body in chunks, raw as sent.
class BodySink {
public:
    virtual ~BodySink() = default;
    virtual void onHeader(std::string_view /*line*/) {}
    virtual void onBody(const char* data, std::size_t size) = 0;
};

// For a request whose answer matters only by whether it came (the proxy probe).
class DiscardSink final : public BodySink {
public:
    void onBody(const char*, std::size_t) override {}
};

// The outcome of one GET: success, or the failure's message as the user is to see it.
struct GetResult {
    bool ok = false;
    std::string message;

    static GetResult success() { return {true, {}}; }
    static GetResult failure(std::string message) { return {false, std::move(message)}; }
};

// The one HTTP operation the checks need, and the proxy that it goes through.
class HttpGet {
public:
    virtual ~HttpGet() = default;
    virtual GetResult get(std::string_view url, BodySink& sink) = 0;
    // An empty host means a direct connection.
    virtual void setProxy(std::string host, int port) = 0;
    virtual const std::string& proxyHost() const = 0;
    virtual int proxyPort() const = 0;
};

}  // namespace veldorik
