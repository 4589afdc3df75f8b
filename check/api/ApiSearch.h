#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "api/Protocol.h"
#include "base/Timing.h"
#include "net/ApiClient.h"
#include "search/SearchBackend.h"
#include "search/SearchSettings.h"

namespace veldorik {

// The search services' API back end: asks through the service's protocol, decides by the
// document's error code and returned addresses, retries an overloaded service with growing
// waits, and keeps at most requestsPerSecond requests a second and requestsPerHour in any hour.
// When the service still says "too many requests" after every try, the hourly quota is spent:
// the run waits for it and goes on. Waits go through the sleeper, so a stop ends them.
class ApiSearch final : public SearchBackend {
public:
    static constexpr int kMaxTries = 5;

    // The settings must be free of problems (settingsProblem).
    ApiSearch(SearchSettings settings, ApiTransport& transport, Sleeper& sleeper,
              const Clock& clock);
    ~ApiSearch() override;

    // Told when a wait for the hourly quota begins, with the time of day it ends at.
    using QuotaWaitListener = std::function<void(std::chrono::system_clock::time_point until)>;
    void setQuotaWaitListener(QuotaWaitListener listener) { m_onQuotaWait = std::move(listener); }

    SearchOutcome pageCheck(std::string_view page) override;
    SearchOutcome linkCheck(std::string_view page, std::string_view anchor, bool quoted) override;
    void setProxy(const std::string& host, int port) override { m_transport.setProxy(host, port); }
    bool paysPerQuery() const override { return true; }

    // One query (UTF-8) whose verdict is whether a returned document is `page` (UTF-8). For a
    // link query, a page found only through the text of links to it has a verdict of its own.
    SearchOutcome query(const std::string& queryText, std::string_view page,
                        bool linkQuery = false);

    // The wait before try `nextTry` (2..kMaxTries): 1, 2, 4, 8 s, or what the service asked
    // for in Retry-After, up to 16 s.
    static std::chrono::milliseconds retryWait(int nextTry, std::optional<long> retryAfterSeconds);

private:
    // Keeps the rate; false when a stop cut the wait short.
    bool keepRate();
    // Keeps within the hourly quota, waiting for it when it is spent; false when a stop cut the
    // wait short.
    bool keepHourlyQuota();
    // Waits until `until`, telling the listener; false when a stop cut the wait short.
    bool waitForQuota(std::chrono::steady_clock::time_point until);

    SearchSettings m_settings;
    std::unique_ptr<ApiProtocol> m_protocol;
    ApiTransport& m_transport;
    Sleeper& m_sleeper;
    const Clock& m_clock;
    std::optional<std::chrono::steady_clock::time_point> m_lastSent;
    std::deque<std::chrono::steady_clock::time_point> m_sentThisHour;  // oldest first
    QuotaWaitListener m_onQuotaWait;
};

}  // namespace veldorik
