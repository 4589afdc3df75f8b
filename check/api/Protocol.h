#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "net/ApiClient.h"
#include "search/SearchSettings.h"

namespace veldorik {

// How one search service is spoken to: the request a query becomes, and the XML document inside
// its answer. The rest (retries, the rate, what a code means) is the same for every service.
class ApiProtocol {
public:
    virtual ~ApiProtocol() = default;
    virtual ApiRequest request(const std::string& queryText) const = 0;
    // The <yandexsearch> document of a 2xx answer, or why the answer holds none.
    virtual std::variant<std::string, std::string> document(std::string body) const = 0;
    // The service's own words in an answer that is not 2xx; empty where it says none.
    virtual std::string errorDetail(std::string_view /*body*/) const { return {}; }
    // For an HTTP 400 about the query text alone (the query, not the settings, is at fault):
    // the service's words on it; nullopt for any other answer.
    virtual std::optional<std::string> queryFault(std::string_view /*body*/) const {
        return std::nullopt;
    }
};

// Yandex Search API v2: a JSON POST, the XML document in base64 in the answer's "rawData".
class CloudProtocol final : public ApiProtocol {
public:
    explicit CloudProtocol(SearchSettings settings) : m_settings(std::move(settings)) {}
    ApiRequest request(const std::string& queryText) const override;
    std::variant<std::string, std::string> document(std::string body) const override;
    std::string errorDetail(std::string_view body) const override;
    std::optional<std::string> queryFault(std::string_view body) const override;

private:
    SearchSettings m_settings;
};

// A service with the XML interface (Search API v1 or a reseller): a GET on the URL template, the
// XML document itself in the answer. A template without a `filter` parameter gets filter=none:
// the services' default, moderate, drops adult pages from the index check.
class XmlProtocol final : public ApiProtocol {
public:
    explicit XmlProtocol(SearchSettings settings) : m_settings(std::move(settings)) {}
    ApiRequest request(const std::string& queryText) const override;
    std::variant<std::string, std::string> document(std::string body) const override {
        return std::variant<std::string, std::string>(std::in_place_index<0>, std::move(body));
    }
    // Whether the URL's query part has a parameter of this name.
    static bool hasParameter(std::string_view url, std::string_view name);

private:
    SearchSettings m_settings;
};

// The protocol of settings.engine (cloud or xml).
std::unique_ptr<ApiProtocol> makeProtocol(const SearchSettings& settings);

}  // namespace veldorik
