/*
 * Builds the HTTP request for a query and takes the XML document, or the reason there is none, out
 * of the answer, for two kinds of service. The cloud protocol posts JSON and leaves the reading of
 * answers to readCloudJson; the XML protocol fills in a URL template and passes the body through
 * as it is. makeProtocol picks between them, and the object it returns works on its own copy of
 * the settings.
 */
#include "api/Protocol.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "api/Redaction.h"
#include "api/SearchAnswer.h"

namespace veldorik {
namespace {

// The search resumes after the inserted text, so a replacement is not scanned again. `from` must
// not be empty: an empty one matches at every position and the loop would not end.
void replaceAll(std::string& text, std::string_view from, const std::string& to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

ApiRequest CloudProtocol::request(const std::string& queryText) const {
    static constexpr const char* types[] = {"SEARCH_TYPE_RU", "SEARCH_TYPE_COM", "SEARCH_TYPE_TR"};
    static constexpr const char* languages[] = {"LOCALIZATION_RU", "LOCALIZATION_EN",
                                                "LOCALIZATION_TR"};
    // The search type's numeric value indexes both tables, so their order must follow the
    // enumerators: index 1 pairs SEARCH_TYPE_COM with LOCALIZATION_EN. A new search type needs an
    // entry in each.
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
    // The service ranks by region for the Russian and Turkish search types only.
    if (!m_settings.region.empty() && m_settings.searchType != SearchType::Com)
        body["region"] = m_settings.region;
    ApiRequest r;
    r.url = m_settings.apiUrl.empty() ? std::string(kCloudEndpoint) : m_settings.apiUrl;
    // When both credentials are set, the IAM token is used and the API key is not sent.
    r.headers = {m_settings.iamToken.empty() ? "Authorization: Api-Key " + m_settings.apiKey
                                             : "Authorization: Bearer " + m_settings.iamToken,
                 "Content-Type: application/json",
                 "Accept: application/json"};
    // Invalid UTF-8 (a page list in another encoding) becomes U+FFFD instead of an exception.
    r.postBody = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return r;
}

// Both alternatives are std::string, so only the index tells them apart: 0 is the document, 1 the
// reason. That is why they are built with in_place_index.
std::variant<std::string, std::string> CloudProtocol::document(std::string body) const {
    CloudAnswer cloud = readCloudJson(body);
    if (!cloud.xml) return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                                  oneLine(cloud.errorMessage));
    return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(*cloud.xml));
}

std::string CloudProtocol::errorDetail(std::string_view body) const {
    return oneLine(readCloudJson(body).errorMessage);
}

std::optional<std::string> CloudProtocol::queryFault(std::string_view body) const {
    const CloudAnswer answer = readCloudJson(body);
    if (answer.xml) return std::nullopt;
    constexpr std::string_view kField = "queryText";
    std::string said = answer.errorMessage;
    bool named = said.find(kField) != std::string::npos;
    for (std::size_t i = 0; i < answer.violatedFields.size(); ++i) {
        // A substring match, so a path such as "query.queryText" counts too. With the message "Bad
        // request" and the description "too long" for that field, the result is "Bad request: too
        // long"; a description the message already contains is not added twice.
        if (answer.violatedFields[i].find(kField) == std::string::npos) continue;
        named = true;
        if (!answer.violations[i].empty() && said.find(answer.violations[i]) == std::string::npos)
            said += (said.empty() ? "" : ": ") + answer.violations[i];
    }
    if (!named) return std::nullopt;
    return oneLine(said);
}

bool XmlProtocol::hasParameter(std::string_view url, std::string_view name) {
    std::size_t at = url.find('?');
    while (at != std::string_view::npos) {
        ++at;
        const std::size_t end = std::min(url.find_first_of("&#", at), url.size());
        const std::string_view pair = url.substr(at, end - at);
        // The whole name must match, case included: "myfilter=1" is not "filter". A pair without
        // '=' is all name, so a bare "filter" counts.
        if (pair.substr(0, pair.find('=')) == name) return true;
        if (end >= url.size() || url[end] == '#') break;
        at = end;
    }
    return false;
}

ApiRequest XmlProtocol::request(const std::string& queryText) const {
    ApiRequest r;
    r.url = m_settings.apiUrl;
    if (!hasParameter(r.url, "filter"))
        r.url += r.url.find('?') == std::string::npos ? "?filter=none" : "&filter=none";
    // percentEncode turns braces into %7B and %7D, so a key containing "{query}" cannot be taken
    // for the placeholder in the next step.
    replaceAll(r.url, "{key}", percentEncode(m_settings.apiKey));
    replaceAll(r.url, "{query}", percentEncode(queryText));
    r.headers = {"Accept: application/xml, text/xml, */*"};
    return r;
}

std::unique_ptr<ApiProtocol> makeProtocol(const SearchSettings& settings) {
    if (settings.engine == Engine::Xml) return std::make_unique<XmlProtocol>(settings);
    return std::make_unique<CloudProtocol>(settings);
}

}  // namespace veldorik
