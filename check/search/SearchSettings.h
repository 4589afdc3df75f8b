#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Message.h"

namespace veldorik {

enum class Engine { Html, Cloud, Xml };
enum class SearchType { Ru, Com, Tr };

// Their names, as the checker's options and the window's settings file spell them ("html",
// "cloud", "xml"; "ru", "com", "tr"); nullopt for a name that is none of them.
std::string_view engineName(Engine engine);
std::optional<Engine> engineFromName(std::string_view name);
// As the window names them: "Выдача Яндекса", "API Яндекс Облака", "XML-сервис".
std::string_view engineTitle(Engine engine);
std::string_view searchTypeName(SearchType type);
std::optional<SearchType> searchTypeFromName(std::string_view name);

// The search front end whose result pages the html back end reads.
inline constexpr std::string_view kSearchHost = "yandex.ru";
inline constexpr std::string_view kCloudEndpoint =
    "https://searchapi.api.cloud.yandex.net/v2/web/search";

inline constexpr unsigned kDefaultRequestsPerHour = 10'000;

// Yandex's published price of 1,000 synchronous Search API queries in the daytime, VAT included
// (aistudio.yandex.ru/docs/ru/search-api/pricing.html, December 2026; 366 at night, 30.5 for
// deferred ones): what a paid run is said to cost unless another price is given.
inline constexpr double kDefaultPricePerThousand = 488.0;

// Where a run's queries go and how, as the command line or the settings dialog give it.
// The key and the IAM token are secrets: they are sent, and never shown, logged or written to a
// plain file.
struct SearchSettings {
    Engine engine = Engine::Html;
    std::string searchHost = std::string(kSearchHost);  // html: HOST or HOST:PORT
    // cloud: the search endpoint (empty: kCloudEndpoint); xml: the URL template, with {query}
    // where the percent-encoded query goes and {key} where the key goes, if anywhere.
    std::string apiUrl;
    std::string folderId;  // cloud
    std::string apiKey;
    // cloud, instead of the key: an IAM token (a user account's, or a service account's without a
    // key); it lives at most 12 hours.
    std::string iamToken;
    SearchType searchType = SearchType::Ru;  // cloud
    std::string region;  // cloud, optional: a region ID; the ru and tr search types only
    unsigned requestsPerSecond = 5;
    // At most this many requests in any hour, the service's hourly quota (synchronous search).
    unsigned requestsPerHour = kDefaultRequestsPerHour;
    // The service's codes, beside its own overload codes, that are asked again after a wait:
    // a reseller's "no free channel" and the like.
    std::vector<int> retryCodes;
    std::string caFile;  // certificates trusted instead of the system's store (tests)
};

// Whether the service's address is plain HTTP, so that the key travels unencrypted (in a header
// or in the URL) and anyone on the way can read it.
bool keyTravelsInClear(const SearchSettings& settings);

// The secrets the requests carry (the key, the token), for masking in what is shown.
std::vector<std::string> secretsOf(const SearchSettings& settings);

// What is wrong with the settings of an API back end, saying what to fix; nullopt when they can
// be used (the html back end's always can).
std::optional<Message> settingsProblem(const SearchSettings& settings);

}  // namespace veldorik
