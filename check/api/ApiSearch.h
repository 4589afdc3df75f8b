#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "net/ApiClient.h"
#include "search/SearchBackend.h"

namespace veldorik {

class Sleeper;
class StopFlag;

enum class Engine { Html, Cloud, Xml };
enum class SearchType { Ru, Com, Tr };

// Their names, as the checker's options and the window's settings file spell them ("html",
// "cloud", "xml"; "ru", "com", "tr"); nullopt for a name that is none of them.
std::string_view engineName(Engine engine);
std::optional<Engine> engineFromName(std::string_view name);
std::string_view searchTypeName(SearchType type);
std::optional<SearchType> searchTypeFromName(std::string_view name);

inline constexpr std::string_view kCloudEndpoint =
    "https://searchapi.api.cloud.yandex.net/v2/web/search";

// The settings of a search back end, as the command line or the settings dialog give them.
// The key is a secret: it is sent, and never shown, logged or written to a plain file.
struct SearchSettings {
    Engine engine = Engine::Html;
    // cloud: the search endpoint (empty: kCloudEndpoint); xml: the URL template, with {query}
    // where the percent-encoded query goes and {key} where the key goes, if anywhere.
    std::string apiUrl;
    std::string folderId;  // cloud
    std::string apiKey;
    SearchType searchType = SearchType::Ru;  // cloud
    std::string region;                      // cloud, optional: a region ID
    unsigned requestsPerSecond = 5;
    std::string caFile;  // certificates trusted instead of the system's store (tests)
};

// What is wrong with the settings of an API back end, saying what to fix; nullopt when they can
// be used. Plain ASCII.
std::optional<std::string> settingsProblem(const SearchSettings& settings);

// `url` with its credentials replaced by "***": the key wherever it occurs (as is or
// percent-encoded), the values of the query parameters user, key and apikey, and user:password@.
std::string redactUrl(std::string_view url, std::string_view key);

// RFC 3986 percent-encoding of every byte but the unreserved ones.
std::string percentEncode(std::string_view bytes);

// Time as the rate limit sees it; tests put in one they move by hand.
class Clock {
public:
    virtual ~Clock() = default;
    virtual std::chrono::steady_clock::time_point now() const = 0;
};
class SteadyClock final : public Clock {
public:
    std::chrono::steady_clock::time_point now() const override {
        return std::chrono::steady_clock::now();
    }
};

// The search services' API: cloud (JSON POST with the XML document in base64) or xml (GET on
// a URL template, the XML document itself). Decides by the document's error code and returned
// addresses; retries an overloaded service with growing waits; keeps at most
// requestsPerSecond requests a second. Waits go through the sleeper, so a stop ends them.
class ApiSearch final : public SearchBackend {
public:
    static constexpr int kMaxTries = 5;

    // The settings must be free of problems (settingsProblem).
    ApiSearch(SearchSettings settings, ApiTransport& transport, Sleeper& sleeper,
              const Clock& clock);

    SearchOutcome pageCheck(std::string_view page) override;
    SearchOutcome linkCheck(std::string_view page, std::string_view anchor, bool quoted) override;
    void setProxy(const std::string& host, int port) override { m_transport.setProxy(host, port); }

    // One query (UTF-8) whose verdict is whether a returned document is `page` (UTF-8).
    SearchOutcome query(const std::string& queryText, std::string_view page);

    // The wait before try `nextTry` (2..kMaxTries): 1, 2, 4, 8 s, or what the service asked
    // for in Retry-After, up to 16 s.
    static std::chrono::milliseconds retryWait(int nextTry, std::optional<long> retryAfterSeconds);

private:
    ApiRequest request(const std::string& queryText) const;
    void keepRate();

    SearchSettings m_settings;
    ApiTransport& m_transport;
    Sleeper& m_sleeper;
    const Clock& m_clock;
    std::optional<std::chrono::steady_clock::time_point> m_lastSent;
};

// An API back end with the HTTPS client and the clock it runs on, made from the settings (which
// must be free of problems); for html it holds nothing.
class ApiBackend {
public:
    ApiBackend(const SearchSettings& settings, const StopFlag* stop, Sleeper& sleeper);
    ~ApiBackend();
    ApiBackend(const ApiBackend&) = delete;
    ApiBackend& operator=(const ApiBackend&) = delete;
    // The back end for RunSeams::backend; nullptr for html (the run then uses its HTTP client).
    SearchBackend* backend() { return m_search.get(); }

private:
    SteadyClock m_clock;
    std::unique_ptr<ApiClient> m_client;
    std::unique_ptr<ApiSearch> m_search;
};

// The "check the settings" button: one page query for a well-known page. ok when the service
// answered with a verdict; otherwise the message says what is wrong (Windows-1251).
struct SettingsCheck {
    bool ok = false;
    std::string message;
};
SettingsCheck checkSettings(const SearchSettings& settings, ApiTransport& transport,
                            Sleeper& sleeper, const Clock& clock);

}  // namespace veldorik
