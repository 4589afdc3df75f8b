/*
 * Converts engines and search types to names and back, and answers questions about a run's
 * settings: whether they can be used, whether the key goes out over plain HTTP, and which values
 * to mask. The functions share no state and change nothing in the settings. Reading a name back
 * compares it with what the writing function returns, so each spelling stands in one place.
 */
#include "search/SearchSettings.h"

#include <algorithm>

#include "base/Ascii.h"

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
    // An engine left out of this list would have a name that cannot be read back. The match is
    // exact: "Cloud" gives nullopt.
    for (Engine engine : {Engine::Html, Engine::Cloud, Engine::Xml})
        if (name == engineName(engine)) return engine;
    return std::nullopt;
}

std::string_view engineTitle(Engine engine) {
    switch (engine) {
        case Engine::Cloud: return "API Яндекс Облака";
        case Engine::Xml: return "XML-сервис";
        case Engine::Html: break;
    }
    return "Выдача Яндекса";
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

}  // namespace

bool keyTravelsInClear(const SearchSettings& s) {
    if (s.engine == Engine::Html) return false;
    // An empty address means the built-in endpoint for Cloud only; for Xml it stays empty and the
    // answer is false.
    const std::string_view url = s.apiUrl.empty() && s.engine == Engine::Cloud
                                     ? kCloudEndpoint
                                     : std::string_view(s.apiUrl);
    return startsWithNoCase(url, "http://");
}

std::vector<std::string> secretsOf(const SearchSettings& settings) {
    std::vector<std::string> secrets;
    // An empty secret is left out, as a masker searching for it would match at every position.
    for (const std::string* secret : {&settings.apiKey, &settings.iamToken})
        if (!secret->empty()) secrets.push_back(*secret);
    return secrets;
}

// Returns the first problem found, so the order decides the message: an empty template is reported
// as missing, not as having a wrong scheme.
std::optional<Message> settingsProblem(const SearchSettings& s) {
    using Id = Message::Id;
    const bool keyInUrl = s.apiUrl.find("{key}") != std::string::npos;
    // Without the cast, where char is signed, the bytes of non-ASCII UTF-8 text are negative and
    // would count as below 0x20.
    const auto controlChar = [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; };
    if (s.engine == Engine::Cloud) {
        if (!s.apiUrl.empty() && !startsWithScheme(s.apiUrl)) return Message{Id::EndpointScheme};
        if (s.folderId.empty()) return Message{Id::FolderIdMissing};
        if (!s.apiKey.empty() && !s.iamToken.empty()) return Message{Id::KeyAndToken};
        if (s.apiKey.empty() && s.iamToken.empty()) return Message{Id::KeyMissing};
        if (std::any_of(s.iamToken.begin(), s.iamToken.end(), controlChar))
            return Message{Id::TokenControlChars};
    } else if (s.engine == Engine::Xml) {
        if (s.apiUrl.empty()) return Message{Id::TemplateMissing};
        if (!startsWithScheme(s.apiUrl)) return Message{Id::TemplateScheme};
        if (s.apiUrl.find("{query}") == std::string::npos) return Message{Id::TemplateNoQuery};
        if (keyInUrl && s.apiKey.empty()) return Message{Id::TemplateWantsKey};
    } else {
        // Html leaves here, so the key and rate checks below apply to the two API engines only.
        return std::nullopt;
    }
    if (std::any_of(s.apiKey.begin(), s.apiKey.end(), controlChar))
        return Message{Id::KeyControlChars};
    if (s.requestsPerSecond < 1) return Message{Id::RateTooLow};
    if (s.requestsPerHour < 1) return Message{Id::HourlyQuotaTooLow};
    return std::nullopt;
}

}  // namespace veldorik
