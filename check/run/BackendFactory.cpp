/*
 * Picks and assembles the back end that queries go to: one reading through the caller's HTTP
 * client, or an API one bundled with a client of its own. Lanes made from an API back end share
 * its pacer but have their own client, sleeper and stop flag; its queue works on the same search
 * object over further connections. Both lane and queue pass on the proxy held at that moment, so
 * setProxy belongs before them. The settings checks send one page query through a back end and
 * turn its outcome into a message.
 */
#include "run/BackendFactory.h"

#include <algorithm>

#include "api/ApiSearch.h"
#include "api/DeferredQueue.h"
#include "api/DeferredSettings.h"
#include "base/StopFlag.h"
#include "html/HtmlSearch.h"
#include "net/ApiClient.h"
#include "search/Verdicts.h"

namespace veldorik {
namespace {

// An API back end together with the HTTPS client it runs on.
class OwnedApiSearch final : public SearchBackend {
public:
    // The back end a caller gets: with no pacer to share it makes a new one, and it waits on the
    // caller's sleeper, so m_ownSleeper stays null.
    OwnedApiSearch(const SearchSettings& settings, const StopFlag* stop, Sleeper& sleeper,
                   QuotaWaitListener onQuotaWait, std::optional<DeferredSettings> deferred)
        : m_settings(settings),
          m_deferredSettings(std::move(deferred)),
          m_pacer(sharedPacer(settings, nullptr)),
          m_client(clientSettings(settings), stop),
          m_search(settings, m_client, sleeper, steadyClock(), m_pacer) {
        if (onQuotaWait) m_search.setQuotaWaitListener(std::move(onQuotaWait));
    }
    // A lane: its requests and waits end on `stop`.
    OwnedApiSearch(const SearchSettings& settings, StopFlag& stop,
                   std::shared_ptr<RequestPacer> pacer, std::optional<DeferredSettings> deferred)
        : m_settings(settings),
          m_deferredSettings(std::move(deferred)),
          m_pacer(sharedPacer(settings, std::move(pacer))),
          m_ownSleeper(std::make_unique<StopFlagSleeper>(stop)),
          m_client(clientSettings(settings), &stop),
          m_search(settings, m_client, *m_ownSleeper, steadyClock(), m_pacer) {}

    SearchOutcome pageCheck(std::string_view page) override { return m_search.pageCheck(page); }
    SearchOutcome linkCheck(std::string_view page, std::string_view anchor,
                            bool quoted) override {
        return m_search.linkCheck(page, anchor, quoted);
    }
    // Kept here as well as passed on, because lane and queue create clients later that need the
    // same proxy.
    void setProxy(const std::string& host, int port) override {
        m_proxyHost = host;
        m_proxyPort = port;
        m_search.setProxy(host, port);
    }
    bool paysPerQuery() const override { return m_search.paysPerQuery(); }
    // True exactly when queue returns one, so a caller can choose the deferred way before asking
    // for it.
    bool waitsForAnswers() const override { return m_deferredSettings.has_value(); }
    std::unique_ptr<SearchBackend> lane(StopFlag& stop) override {
        // Handing over the pacer makes all lanes draw on one allowance; a new pacer for each would
        // multiply the request rate by the number of lanes.
        auto other = std::make_unique<OwnedApiSearch>(m_settings, stop, m_search.pacer(),
                                                      m_deferredSettings);
        other->setProxy(m_proxyHost, m_proxyPort);
        return other;
    }
    std::unique_ptr<QueryQueue> queue(const StopFlag& stop) override {
        if (!m_deferredSettings) return nullptr;
        // A small pool of connections, each kept for its next request.
        std::vector<std::unique_ptr<ApiTransport>> connections;
        // A mostInFlight of 0 still gives one connection; 4 gives four.
        for (unsigned k = 0; k < std::max(m_deferredSettings->mostInFlight, 1u); ++k) {
            auto client = std::make_unique<ApiClient>(clientSettings(m_settings), &stop);
            // These clients are separate from m_client, so setProxy above doesn't reach them.
            client->setProxy(m_proxyHost, m_proxyPort);
            connections.push_back(std::move(client));
        }
        return std::make_unique<DeferredQueue>(m_search, *m_deferredSettings,
                                               std::move(connections), stop);
    }

private:
    // One for every back end and its lanes: the pacer they share reads it.
    static const SteadyClock& steadyClock() {
        // Built on first use and kept until the program ends, so a shared pacer can read it
        // whichever back end is destroyed first.
        static const SteadyClock clock;
        return clock;
    }
    // The pacer this back end and its deferred polls share: the lanes' one, or a new one.
    static std::shared_ptr<RequestPacer> sharedPacer(const SearchSettings& settings,
                                                     std::shared_ptr<RequestPacer> pacer) {
        if (pacer) return pacer;
        return std::make_shared<RequestPacer>(settings.requestsPerSecond,
                                              settings.requestsPerHour, steadyClock());
    }
    static ApiClientSettings clientSettings(const SearchSettings& settings) {
        // Used for the back end's own client, its lanes' and the queue's connections alike, so
        // they agree on caFile; the other client settings keep their defaults.
        ApiClientSettings client;
        client.caFile = settings.caFile;
        return client;
    }

    // Members are built in the order declared here, whatever the constructors list. m_search comes
    // last because it is given m_client, m_pacer and, in a lane, *m_ownSleeper; moved above them,
    // it would receive objects not yet built.
    SearchSettings m_settings;
    std::optional<DeferredSettings> m_deferredSettings;
    std::shared_ptr<RequestPacer> m_pacer;
    std::unique_ptr<StopFlagSleeper> m_ownSleeper;  // a lane's, on its own stop flag
    std::string m_proxyHost;
    int m_proxyPort = 0;
    ApiClient m_client;
    ApiSearch m_search;
};

}  // namespace

std::unique_ptr<SearchBackend> makeSearchBackend(const SearchSettings& settings, HttpGet& http,
                                                 const StopFlag* stop, Sleeper& sleeper,
                                                 QuotaWaitListener onQuotaWait,
                                                 std::optional<DeferredSettings> deferred) {
    // This branch uses neither the stop flag, the sleeper, the quota listener nor the deferred
    // settings.
    if (settings.engine == Engine::Html)
        return std::make_unique<HtmlSearch>(http, settings.searchHost);
    return std::make_unique<OwnedApiSearch>(settings, stop, sleeper, std::move(onQuotaWait),
                                            std::move(deferred));
}

SettingsCheck checkSettings(SearchBackend& backend) {
    const SearchOutcome outcome = backend.pageCheck("yandex.ru");
    switch (outcome.kind) {
        // Whatever the verdict says, it proves that the service took the query and answered.
        case SearchOutcome::Kind::Verdict: return {true, {Message::Id::SettingsWork}};
        case SearchOutcome::Kind::RowFailure:
            // There is no grid cell here, so the text a row's cell would show becomes the message.
            return {false, Message::said(rowFailureCell(outcome.text))};
        case SearchOutcome::Kind::RunFailure: return {false, outcome.failure};
    }
    // Reached only by a kind outside the three above: not ok, with an empty message.
    return {};
}

SettingsCheck checkSearchSettings(const SearchSettings& settings, const ProxyChoice& proxy,
                                  HttpGet& http, StopFlag& stop) {
    // Comes first so that settings with a known problem send nothing, and because an API back end
    // must be made from settings free of them.
    if (std::optional<Message> problem = settingsProblem(settings)) return {false, *problem};
    // Declared before the back end that waits on it, and so destroyed after it.
    StopFlagSleeper sleeper(stop);
    const std::unique_ptr<SearchBackend> backend = makeSearchBackend(settings, http, &stop, sleeper);
    // Must precede the query, which would otherwise go out before the proxy was decided.
    applyProxy(proxy, *backend, http, &stop);
    return checkSettings(*backend);
}

}  // namespace veldorik
