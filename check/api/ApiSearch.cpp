#include "api/ApiSearch.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/Ascii.h"
#include "run/CheckRun.h"
#include "html/Queries.h"
#include "api/SearchAnswer.h"
#include "base/Text.h"

namespace veldorik {

std::string_view engineName(Engine engine) {
    switch (engine) {
        case Engine::Cloud: return "cloud";
        case Engine::Xml: return "xml";
        case Engine::Html: break;
    }
    return "html";
}

std::optional<Engine> engineFromName(std::string_view name) {
    for (Engine engine : {Engine::Html, Engine::Cloud, Engine::Xml})
        if (name == engineName(engine)) return engine;
    return std::nullopt;
}

std::string_view searchTypeName(SearchType type) {
    switch (type) {
        case SearchType::Com: return "com";
        case SearchType::Tr: return "tr";
        case SearchType::Ru: break;
    }
    return "ru";
}

std::optional<SearchType> searchTypeFromName(std::string_view name) {
    for (SearchType type : {SearchType::Ru, SearchType::Com, SearchType::Tr})
        if (name == searchTypeName(type)) return type;
    return std::nullopt;
}
namespace {

bool startsWithScheme(std::string_view url) {
    return startsWithNoCase(url, "http://") || startsWithNoCase(url, "https://");
}

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Everything the back end says is ASCII English or the service's UTF-8 text; the run speaks
// Windows-1251.
std::string forRun(std::string utf8, std::string_view key) {
    if (key.size() >= 4) {  // a secret of a few bytes would only mangle the text
        replaceAll(utf8, key, "***");
        replaceAll(utf8, percentEncode(key), "***");
    }
    return utf8ToCp1251(utf8);
}

// The service's text on one line of reasonable length: it goes into a cell and a file line.
std::string oneLine(std::string_view text) {
    constexpr std::size_t kMax = 300;
    std::string out;
    for (const char c : text) {
        const bool space = static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == ' ';
        if (space && (out.empty() || out.back() == ' ')) continue;
        out.push_back(space ? ' ' : c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.size() > kMax) {
        std::size_t cut = kMax;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
        out += "...";
    }
    return out;
}

std::string serviceSays(int code, const std::string& text) {
    const std::string said = oneLine(text);
    return "code " + std::to_string(code) + (said.empty() ? std::string() : ": " + said);
}

}  // namespace

std::optional<std::string> settingsProblem(const SearchSettings& s) {
    const bool keyInUrl = s.apiUrl.find("{key}") != std::string::npos;
    if (s.engine == Engine::Cloud) {
        if (!s.apiUrl.empty() && !startsWithScheme(s.apiUrl))
            return "The search endpoint must start with http:// or https://.";
        if (s.folderId.empty())
            return "The folder ID is missing: give the ID of the Yandex Cloud folder of the "
                   "service account that holds the API key.";
        if (s.apiKey.empty()) return "The API key is missing.";
    } else if (s.engine == Engine::Xml) {
        if (s.apiUrl.empty())
            return "The URL template is missing: give the service's search address with {query} "
                   "where the query goes.";
        if (!startsWithScheme(s.apiUrl))
            return "The URL template must start with http:// or https://.";
        if (s.apiUrl.find("{query}") == std::string::npos)
            return "The URL template has no {query}: mark where the query goes.";
        if (keyInUrl && s.apiKey.empty())
            return "The URL template wants {key}, but the API key is missing.";
    } else {
        return std::nullopt;
    }
    if (std::any_of(s.apiKey.begin(), s.apiKey.end(),
                    [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
        return "The API key holds control characters; give the key alone.";
    if (s.requestsPerSecond < 1) return "The rate limit must be at least 1 request a second.";
    return std::nullopt;
}

std::string percentEncode(std::string_view bytes) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 3);
    for (const char ch : bytes) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

std::string redactUrl(std::string_view url, std::string_view key) {
    std::string out(url);
    if (!key.empty()) {
        replaceAll(out, key, "***");
        replaceAll(out, percentEncode(key), "***");
    }
    // user:password@ before the host
    if (const std::size_t scheme = out.find("://"); scheme != std::string::npos) {
        const std::size_t hostEnd = std::min(out.find_first_of("/?#", scheme + 3), out.size());
        if (const std::size_t at = out.rfind('@', hostEnd);
            at != std::string::npos && at > scheme + 3)
            out.replace(scheme + 3, at - scheme - 3, "***");
    }
    const std::size_t query = out.find('?');
    if (query == std::string::npos) return out;
    std::size_t at = query + 1;
    while (at < out.size()) {
        const std::size_t end = std::min(out.find_first_of("&#", at), out.size());
        const std::size_t eq = out.find('=', at);
        if (eq != std::string::npos && eq < end) {
            const std::string_view name = std::string_view(out).substr(at, eq - at);
            if (equalsNoCase(name, "user") || equalsNoCase(name, "key") ||
                equalsNoCase(name, "apikey")) {
                out.replace(eq + 1, end - eq - 1, "***");
                at = eq + 1 + 3;
                if (at < out.size() && out[at] == '#') break;
                ++at;
                continue;
            }
        }
        if (end < out.size() && out[end] == '#') break;
        at = end + 1;
    }
    return out;
}

ApiSearch::ApiSearch(SearchSettings settings, ApiTransport& transport, Sleeper& sleeper,
                     const Clock& clock)
    : m_settings(std::move(settings)), m_transport(transport), m_sleeper(sleeper), m_clock(clock) {
    if (m_settings.requestsPerSecond < 1) m_settings.requestsPerSecond = 1;
}

SearchOutcome ApiSearch::pageCheck(std::string_view page) {
    const std::string p = cp1251ToUtf8(page);
    return query(apiPageQuery(p), p);
}

SearchOutcome ApiSearch::linkCheck(std::string_view page, std::string_view anchor, bool quoted) {
    const std::string p = cp1251ToUtf8(page);
    return query(apiLinkQuery(p, cp1251ToUtf8(anchor), quoted), p);
}

ApiRequest ApiSearch::request(const std::string& queryText) const {
    ApiRequest r;
    if (m_settings.engine == Engine::Xml) {
        r.url = m_settings.apiUrl;
        replaceAll(r.url, "{key}", percentEncode(m_settings.apiKey));
        replaceAll(r.url, "{query}", percentEncode(queryText));
        r.headers = {"Accept: application/xml, text/xml, */*"};
        return r;
    }
    static constexpr const char* types[] = {"SEARCH_TYPE_RU", "SEARCH_TYPE_COM", "SEARCH_TYPE_TR"};
    static constexpr const char* languages[] = {"LOCALIZATION_RU", "LOCALIZATION_EN",
                                                "LOCALIZATION_TR"};
    const auto type = static_cast<std::size_t>(m_settings.searchType);
    nlohmann::json body = {
        {"query",
         {{"searchType", types[type]},
          {"queryText", queryText},
          {"familyMode", "FAMILY_MODE_NONE"},
          {"fixTypoMode", "FIX_TYPO_MODE_OFF"},
          {"page", "0"}}},
        {"groupSpec",
         {{"groupMode", "GROUP_MODE_FLAT"}, {"groupsOnPage", "10"}, {"docsInGroup", "1"}}},
        {"maxPassages", "1"},
        {"folderId", m_settings.folderId},
        {"responseFormat", "FORMAT_XML"},
        {"l10n", languages[type]},
    };
    if (!m_settings.region.empty()) body["region"] = m_settings.region;
    r.url = m_settings.apiUrl.empty() ? std::string(kCloudEndpoint) : m_settings.apiUrl;
    r.headers = {"Authorization: Api-Key " + m_settings.apiKey, "Content-Type: application/json",
                 "Accept: application/json"};
    // Invalid UTF-8 (a page list in another encoding) becomes U+FFFD instead of an exception.
    r.postBody = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return r;
}

void ApiSearch::keepRate() {
    const auto interval = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                              std::chrono::milliseconds(1000)) /
                          m_settings.requestsPerSecond;
    const auto now = m_clock.now();
    if (m_lastSent && now - *m_lastSent < interval) {
        const auto wait = interval - (now - *m_lastSent);
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(wait).count();
        m_sleeper.sleep(static_cast<std::uint32_t>(ms));
    }
    m_lastSent = m_clock.now();
}

std::chrono::milliseconds ApiSearch::retryWait(int nextTry, std::optional<long> retryAfter) {
    using std::chrono::milliseconds;
    const milliseconds doubling(1000L << std::clamp(nextTry - 2, 0, 4));
    const milliseconds asked(retryAfter ? std::min(*retryAfter, 16L) * 1000 : 0);
    return std::min(std::max(doubling, asked), milliseconds(16'000));
}

SearchOutcome ApiSearch::query(const std::string& queryText, std::string_view page) {
    const std::string& key = m_settings.apiKey;
    const auto started = m_clock.now();
    QueryRecord record;
    record.query = queryText;
    const auto finish = [&](SearchOutcome outcome) {
        outcome.record = record;
        outcome.record.milliseconds =
            std::chrono::duration_cast<std::chrono::milliseconds>(m_clock.now() - started).count();
        return outcome;
    };
    const auto runFailure = [&](std::string utf8) {
        return finish(SearchOutcome::runFailure(forRun(std::move(utf8), key)));
    };

    if (std::optional<std::string> tooLong = queryTooLong(queryText))
        return finish(SearchOutcome::rowFailure(utf8ToCp1251(*tooLong)));

    const ApiRequest req = request(queryText);
    const std::string shown = redactUrl(req.url.substr(0, req.url.find('?')), key);
    std::string lastTrouble;
    std::optional<long> retryAfter;
    for (int attempt = 1; attempt <= kMaxTries; ++attempt) {
        if (attempt > 1 &&
            !m_sleeper.sleep(static_cast<std::uint32_t>(retryWait(attempt, retryAfter).count())))
            return runFailure("Stopped.");
        keepRate();
        ++record.tries;
        ApiResponse response = m_transport.send(req);
        record.httpStatus = response.status;
        if (!response.ok) return runFailure(response.failure + " [" + shown + "]");

        const auto retry = [&](std::string trouble) {
            lastTrouble = std::move(trouble);
            retryAfter = response.retryAfterSeconds;
        };
        std::string xml;
        if (response.status == 429) {
            retry("HTTP 429, too many requests");
            continue;
        }
        if (response.status >= 500) {
            retry("HTTP " + std::to_string(response.status));
            continue;
        }
        if (response.status == 401 || response.status == 403) {
            std::string detail;
            if (m_settings.engine == Engine::Cloud)
                detail = oneLine(readCloudJson(response.body).errorMessage);
            return runFailure("The search service refused the credentials (HTTP " +
                              std::to_string(response.status) +
                              (detail.empty() ? std::string() : ": " + detail) +
                              "). Check the API key and the folder ID; the key's service account "
                              "needs the role search-api.webSearch.user.");
        }
        if (response.status / 100 != 2) {
            std::string detail;
            if (m_settings.engine == Engine::Cloud)
                detail = oneLine(readCloudJson(response.body).errorMessage);
            return runFailure("The search service answered HTTP " +
                              std::to_string(response.status) +
                              (detail.empty() ? std::string() : " (" + detail + ")") +
                              ". Check the service address and the settings [" + shown + "].");
        }
        if (m_settings.engine == Engine::Cloud) {
            CloudAnswer cloud = readCloudJson(response.body);
            if (!cloud.xml)
                return runFailure(
                    "The search service sent an answer that is not a search result: " +
                    oneLine(cloud.errorMessage) + ".");
            xml = std::move(*cloud.xml);
        } else {
            xml = std::move(response.body);
        }
        const SearchAnswer answer = readSearchXml(xml);
        record.reqid = answer.reqid;
        record.found = answer.found;
        switch (answer.kind) {
            case SearchAnswer::Kind::Unreadable:
                return runFailure(
                    "The search service sent an answer that is not a search result: " +
                    answer.unreadable + ".");
            case SearchAnswer::Kind::Results: {
                const bool found =
                    std::any_of(answer.urls.begin(), answer.urls.end(),
                                [&](const std::string& u) { return isSamePage(u, page); });
                return finish(SearchOutcome::verdict(found ? statusInIndex() : statusNotInIndex()));
            }
            case SearchAnswer::Kind::Error:
                break;
        }
        const int code = answer.errorCode;
        const std::string says = serviceSays(code, answer.errorText);
        switch (classifyCode(code)) {
            case CodeClass::NothingFound:
                return finish(SearchOutcome::verdict(statusNotInIndex()));
            case CodeClass::QueryRefused: {
                const std::string said = oneLine(answer.errorText);
                return finish(SearchOutcome::rowFailure(
                    forRun((said.empty() ? std::string("запрос отклонён") : said) + " (код " +
                               std::to_string(code) + ")",
                           key)));
            }
            case CodeClass::TryAgain:
                retry(says);
                continue;
            case CodeClass::DailyLimit:
                return runFailure("The day's query limit of the search service is spent (" + says +
                                  "). Start again after the limit is reset, or raise the quota.");
            case CodeClass::Settings: {
                std::string fix;
                switch (code) {
                    case 31:
                        fix = "Check the folder ID (or the user ID in the URL template).";
                        break;
                    case 33:
                        fix =
                            "This computer's IP address is not among the addresses allowed "
                            "for the account.";
                        break;
                    case 42:
                        fix =
                            "Check the API key; its service account needs the role "
                            "search-api.webSearch.user.";
                        break;
                    case 44:
                        fix = "Check the service address: this one is no longer served.";
                        break;
                    case 48:
                        fix = "Check the search type: it differs from the one registered.";
                        break;
                    default:
                        break;
                }
                return runFailure("The search service refused the settings (" + says + "). " + fix);
            }
            case CodeClass::Other:
                if (code == 100)
                    return runFailure("The search service took the queries for a robot's (" + says +
                                      "). Wait a while, lower the rate, and start again.");
                return runFailure("The search service answered with an error (" + says + ").");
        }
    }
    return runFailure("The search service is still overloaded after " + std::to_string(kMaxTries) +
                      " tries (" + lastTrouble +
                      "). Wait a while, or lower the requests per second, and start again.");
}

ApiBackend::ApiBackend(const SearchSettings& settings, const StopFlag* stop, Sleeper& sleeper) {
    if (settings.engine == Engine::Html) return;
    ApiClientSettings client;
    client.caFile = settings.caFile;
    m_client = std::make_unique<ApiClient>(client, stop);
    m_search = std::make_unique<ApiSearch>(settings, *m_client, sleeper, m_clock);
}

ApiBackend::~ApiBackend() = default;

SettingsCheck checkSettings(const SearchSettings& settings, ApiTransport& transport,
                            Sleeper& sleeper, const Clock& clock) {
    if (std::optional<std::string> problem = settingsProblem(settings))
        return {false, utf8ToCp1251(*problem)};
    ApiSearch search(settings, transport, sleeper, clock);
    const SearchOutcome outcome = search.query(apiPageQuery("yandex.ru"), "yandex.ru");
    switch (outcome.kind) {
        case SearchOutcome::Kind::Verdict:
            return {true, utf8ToCp1251("Настройки работают: сервис ответил на запрос.")};
        case SearchOutcome::Kind::RowFailure:
            return {false, rowFailureCell(outcome.text)};
        case SearchOutcome::Kind::RunFailure:
            return {false, outcome.text};
    }
    return {false, {}};
}

}  // namespace veldorik
