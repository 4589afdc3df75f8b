#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/Pacing.h"
#include "base/Text.h"
#include "net/Http.h"
#include "search/SearchBackend.h"

namespace veldorik {

// The search engine's result pages over plain HTTP: the program's own back end. Every failure
// ends the run. It goes through the HTTP client of the window or the checker, and so keeps the
// proxy that client was last given, and pauses after each row as a person would.
class HtmlSearch final : public SearchBackend {
public:
    HtmlSearch(HttpGet& http, std::string searchHost)
        : m_http(http), m_searchHost(std::move(searchHost)) {}
    SearchOutcome pageCheck(std::string_view page) override;
    SearchOutcome linkCheck(std::string_view page, std::string_view anchor, bool quoted) override;
    void setProxy(const std::string& host, int port) override { m_http.setProxy(host, port); }
    bool keepsProxy() const override { return true; }
    std::uint32_t defaultPauseRange() const override { return PacingGenerator::kDefaultRange; }

private:
    SearchOutcome search(const std::string& url);
    static std::optional<SearchOutcome> refuseUnsendable(std::string_view utf8);

    HttpGet& m_http;
    std::string m_searchHost;
};

}  // namespace veldorik
