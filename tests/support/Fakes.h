/*
 * Test doubles that replace network, progress and waiting with recorded calls and scripted
 * results. Tests set the answer and onSleep callbacks beforehand and read the recorded values
 * afterwards. The fake HTTP client stamps a request with the proxy in force at that moment, so a
 * later setProxy leaves earlier records unchanged.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "run/CheckRun.h"
#include "net/Http.h"
#include "MemoryGrid.h"

namespace veldorik::test {

// An answer of the fake HTTP client.
struct FakeAnswer {
    bool ok = true;
    std::string body = "<html>results</html>";
    std::string message;  // when !ok
    std::vector<std::string> headers;

    static FakeAnswer page(std::string body, std::vector<std::string> headers = {}) {
        return {true, std::move(body), {}, std::move(headers)};
    }
    static FakeAnswer failure(std::string message) { return {false, {}, std::move(message), {}}; }
};

// Records every GET with the proxy it went through, and answers as the test says.
class FakeHttp final : public HttpGet {
public:
    std::function<FakeAnswer(const std::string& url)> answer = [](const std::string&) {
        return FakeAnswer{};
    };
    struct Call {
        std::string url, proxyHost;
        int proxyPort;
    };
    std::vector<Call> calls;

    // The call is recorded before the answer is chosen, so a failed GET counts too. On failure the
    // sink receives nothing; otherwise the headers arrive before the body.
    GetResult get(std::string_view url, BodySink& sink) override {
        calls.push_back({std::string(url), m_host, m_port});
        const FakeAnswer a = answer(std::string(url));
        if (!a.ok) return GetResult::failure(a.message);
        for (const std::string& h : a.headers) sink.onHeader(h);
        // The default body of 20 bytes arrives as six chunks of 3 and a last one of 2; an empty
        // body makes no onBody call.
        for (std::size_t i = 0; i < a.body.size(); i += 3)  // in small chunks, as a network would
            sink.onBody(a.body.data() + i, std::min<std::size_t>(3, a.body.size() - i));
        return GetResult::success();
    }
    void setProxy(std::string host, int port) override {
        m_host = std::move(host);
        m_port = port;
    }
    const std::string& proxyHost() const override { return m_host; }
    int proxyPort() const override { return m_port; }

private:
    std::string m_host;
    int m_port = 80;
};

struct RecordingProgress final : Progress {
    // -1 means that the setter has not been called yet.
    int minimum = -1, maximum = -1, position = -1;
    std::vector<int> positions;
    void setRange(int min, int max) override {
        minimum = min;
        maximum = max;
    }
    void setPosition(int p) override {
        position = p;
        positions.push_back(p);
    }
};

struct RecordingSleeper final : Sleeper {
    std::vector<std::uint32_t> pauses;
    // Its result becomes that of sleep(), which returns without really waiting.
    std::function<bool()> onSleep = [] { return true; };
    bool sleep(std::uint32_t ms) override {
        pauses.push_back(ms);
        return onSleep();
    }
};

struct CountingAuthorPage final : AuthorPage {
    int reloads = 0;
    void reload() override { ++reloads; }
};

}  // namespace veldorik::test
