#include "api/Protocol.h"

#include <nlohmann/json.hpp>

#include "api/Redaction.h"
#include "api/SearchAnswer.h"

namespace veldorik {
namespace {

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
    ApiRequest r;
    r.url = m_settings.apiUrl.empty() ? std::string(kCloudEndpoint) : m_settings.apiUrl;
    r.headers = {"Authorization: Api-Key " + m_settings.apiKey, "Content-Type: application/json",
                 "Accept: application/json"};
    // Invalid UTF-8 (a page list in another encoding) becomes U+FFFD instead of an exception.
    r.postBody = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return r;
}

std::variant<std::string, std::string> CloudProtocol::document(std::string body) const {
    CloudAnswer cloud = readCloudJson(body);
    if (!cloud.xml) return std::variant<std::string, std::string>(std::in_place_index<1>,
                                                                  oneLine(cloud.errorMessage));
    return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(*cloud.xml));
}

std::string CloudProtocol::errorDetail(std::string_view body) const {
    return oneLine(readCloudJson(body).errorMessage);
}

ApiRequest XmlProtocol::request(const std::string& queryText) const {
    ApiRequest r;
    r.url = m_settings.apiUrl;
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
