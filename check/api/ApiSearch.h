#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/Protocol.h"
#include "api/RequestPacer.h"
#include "base/Timing.h"
#include "net/ApiClient.h"
#include "search/SearchBackend.h"
#include "search/SearchSettings.h"

namespace veldorik {

struct SearchAnswer;

// The search services' API back end: asks through the service's protocol, decides by the
// document's error code and returned addresses, retries an overloaded service with growing
// waits, and keeps at most requestsPerSecond requests a second and requestsPerHour in any hour.
// When the service still says "too many requests" after every try, the hourly quota is spent:
// the run waits for it and goes on. Waits go through the sleeper, so a stop ends them.
class ApiSearch final : public SearchBackend {
public:
    static constexpr int kMaxTries = 5;

    // The settings must be free of problems (settingsProblem). A back end with queries in
    // flight beside this one's shares their pacer (the service's limits are one for all);
    // none given, it has one of its own.
    ApiSearch(SearchSettings settings, ApiTransport& transport, Sleeper& sleeper,
              const Clock& clock, std::shared_ptr<RequestPacer> pacer = nullptr);
    ~ApiSearch() override;

    // Told when a wait for the hourly quota begins, with the time of day it ends at.
    using QuotaWaitListener = RequestPacer::QuotaWaitListener;
    void setQuotaWaitListener(QuotaWaitListener listener) {
        m_pacer->setQuotaWaitListener(std::move(listener));
    }
    const std::shared_ptr<RequestPacer>& pacer() const { return m_pacer; }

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

    // One query being asked: its request, and what each answer to it decides.
    class Asking {
    public:
        Asking(const ApiSearch& search, std::string queryText, std::string page, bool linkQuery);
        // The query's row failure when it cannot be sent at all (too long).
        std::optional<SearchOutcome> refusedAtOnce() const;
        const ApiRequest& request() const { return m_request; }
        // What an answer to a try decides (record.tries counted by the caller): the outcome, or
        // none when the query is to be tried again, after retryWait; quotaSpent tells that the
        // service said "too many requests".
        std::optional<SearchOutcome> judge(ApiResponse response);
        SearchOutcome runFailure(Message message) const;
        // The run's failure after every try the query may have: the service still overloaded.
        SearchOutcome stillOverloaded() const;
        // The query's row failure for `reason`, when no answer came that could be judged.
        SearchOutcome rowFailure(std::string reason) const {
            return finish(SearchOutcome::rowFailure(std::move(reason)));
        }

        QueryRecord record;
        bool quotaSpent = false;
        std::optional<long> retryAfter;
        std::string lastTrouble;

    private:
        std::string redacted(std::string text) const;
        SearchOutcome finish(SearchOutcome outcome) const;
        // The row failure of a query the service refused, in its words or in ours.
        SearchOutcome queryRefused(const std::string& said, const std::string& code) const;
        // What an answer that is the service's error decides by its code.
        std::optional<SearchOutcome> judgeErrorCode(const SearchAnswer& answer,
                                                    std::optional<long> retryAfterSeconds);

        const ApiSearch& m_search;
        std::string m_page;
        bool m_linkQuery = false;
        std::vector<std::string> m_secrets;
        std::chrono::steady_clock::time_point m_started;
        ApiRequest m_request;
        std::string m_shown;  // the request's address as a message may show it
    };
    // The query of a check, to be asked.
    Asking asking(CheckKind check, std::string_view page, std::string_view anchor,
                  bool quoted) const;
    // When the hourly quota is back for a query the service kept saying "too many requests" to.
    std::chrono::steady_clock::time_point quotaBackAt(std::optional<long> retryAfter) const;
    const Clock& clock() const { return m_clock; }

private:
    SearchSettings m_settings;
    std::unique_ptr<ApiProtocol> m_protocol;
    ApiTransport& m_transport;
    Sleeper& m_sleeper;
    const Clock& m_clock;
    std::shared_ptr<RequestPacer> m_pacer;
};

}  // namespace veldorik
