#include "run/BackendFactory.h"

#include "api/ApiSearch.h"
#include "base/StopFlag.h"
#include "html/HtmlSearch.h"
#include "net/ApiClient.h"
#include "search/Verdicts.h"

namespace veldorik {
namespace {

// An API back end together with the HTTPS client it runs on.
class OwnedApiSearch final : public SearchBackend {
public:
    OwnedApiSearch(const SearchSettings& settings, const StopFlag* stop, Sleeper& sleeper,
                   QuotaWaitListener onQuotaWait, std::shared_ptr<RequestPacer> pacer = nullptr)
        : m_settings(settings),
          m_client(clientSettings(settings), stop),
          m_search(settings, m_client, sleeper, steadyClock(), std::move(pacer)) {
        if (onQuotaWait) m_search.setQuotaWaitListener(std::move(onQuotaWait));
    }
    // A lane: its requests and waits end on `stop`.
    OwnedApiSearch(const SearchSettings& settings, StopFlag& stop,
                   std::shared_ptr<RequestPacer> pacer)
        : m_settings(settings),
          m_ownSleeper(std::make_unique<StopFlagSleeper>(stop)),
          m_client(clientSettings(settings), &stop),
          m_search(settings, m_client, *m_ownSleeper, steadyClock(), std::move(pacer)) {}

    SearchOutcome pageCheck(std::string_view page) override { return m_search.pageCheck(page); }
    SearchOutcome linkCheck(std::string_view page, std::string_view anchor,
                            bool quoted) override {
        return m_search.linkCheck(page, anchor, quoted);
    }
    void setProxy(const std::string& host, int port) override {
        m_proxyHost = host;
        m_proxyPort = port;
        m_search.setProxy(host, port);
    }
    bool paysPerQuery() const override { return m_search.paysPerQuery(); }
    std::unique_ptr<SearchBackend> lane(StopFlag& stop) override {
        auto other = std::make_unique<OwnedApiSearch>(m_settings, stop, m_search.pacer());
        other->setProxy(m_proxyHost, m_proxyPort);
        return other;
    }

private:
    // One for every back end and its lanes: the pacer they share reads it.
    static const SteadyClock& steadyClock() {
        static const SteadyClock clock;
        return clock;
    }
    static ApiClientSettings clientSettings(const SearchSettings& settings) {
        ApiClientSettings client;
        client.caFile = settings.caFile;
        return client;
    }

    SearchSettings m_settings;
    std::unique_ptr<StopFlagSleeper> m_ownSleeper;  // a lane's, on its own stop flag
    std::string m_proxyHost;
    int m_proxyPort = 0;
    ApiClient m_client;
    ApiSearch m_search;
};

}  // namespace

std::unique_ptr<SearchBackend> makeSearchBackend(const SearchSettings& settings, HttpGet& http,
                                                 const StopFlag* stop, Sleeper& sleeper,
                                                 QuotaWaitListener onQuotaWait) {
    if (settings.engine == Engine::Html)
        return std::make_unique<HtmlSearch>(http, settings.searchHost);
    return std::make_unique<OwnedApiSearch>(settings, stop, sleeper, std::move(onQuotaWait));
}

SettingsCheck checkSettings(SearchBackend& backend) {
    const SearchOutcome outcome = backend.pageCheck("yandex.ru");
    switch (outcome.kind) {
        case SearchOutcome::Kind::Verdict: return {true, {Message::Id::SettingsWork}};
        case SearchOutcome::Kind::RowFailure:
            return {false, Message::said(rowFailureCell(outcome.text))};
        case SearchOutcome::Kind::RunFailure: return {false, outcome.failure};
    }
    return {};
}

SettingsCheck checkSearchSettings(const SearchSettings& settings, const ProxyChoice& proxy,
                                  HttpGet& http, StopFlag& stop) {
    if (std::optional<Message> problem = settingsProblem(settings)) return {false, *problem};
    StopFlagSleeper sleeper(stop);
    const std::unique_ptr<SearchBackend> backend = makeSearchBackend(settings, http, &stop, sleeper);
    applyProxy(proxy, *backend, http, &stop);
    return checkSettings(*backend);
}

}  // namespace veldorik
