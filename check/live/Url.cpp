#include "live/Url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "base/Ascii.h"
#include "live/Words.h"

namespace veldorik {
namespace {

struct UrlDeleter {
    void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct CurlTextDeleter {
    void operator()(char* p) const { curl_free(p); }
};
using UrlHandle = std::unique_ptr<CURLU, UrlDeleter>;

// Flags for reading addresses as pages write them: any scheme (mailto:, javascript:), and
// spaces inside left to be encoded on the way out.
constexpr unsigned kReadFlags = CURLU_NON_SUPPORT_SCHEME | CURLU_ALLOW_SPACE;

std::optional<std::string> part(CURLU* u, CURLUPart which, unsigned flags = 0) {
    char* raw = nullptr;
    if (curl_url_get(u, which, &raw, flags) != CURLUE_OK || !raw) return std::nullopt;
    const std::unique_ptr<char, CurlTextDeleter> owned(raw);
    return std::string(raw);
}

std::optional<WebUrl> takeApart(CURLU* u) {
    WebUrl url;
    url.scheme = lowerAscii(part(u, CURLUPART_SCHEME).value_or(""));
    if (url.scheme != "http" && url.scheme != "https") return std::nullopt;
    const std::optional<std::string> host = part(u, CURLUPART_HOST);
    if (!host || host->empty()) return std::nullopt;
    url.host = *host;
    if (url.host.size() > 2 && url.host.front() == '[' && url.host.back() == ']')
        url.host = url.host.substr(1, url.host.size() - 2);
    if (isAscii(url.host)) url.host = lowerAscii(url.host);
    url.port = part(u, CURLUPART_PORT, CURLU_NO_DEFAULT_PORT).value_or("");
    url.path = part(u, CURLUPART_PATH).value_or("");
    if (url.path.empty()) url.path.push_back('/');
    url.decodedPath = part(u, CURLUPART_PATH, CURLU_URLDECODE).value_or(url.path);
    url.query = part(u, CURLUPART_QUERY).value_or("");
    if (curl_url_set(u, CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) return std::nullopt;
    const std::optional<std::string> text = part(u, CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
    if (!text) return std::nullopt;
    url.text = *text;
    return url;
}

// An href as browsers take it: ASCII whitespace around it dropped, tabs and line breaks inside
// left out.
std::string cleanReference(std::string_view reference) {
    const auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    };
    while (!reference.empty() && space(reference.front())) reference.remove_prefix(1);
    while (!reference.empty() && space(reference.back())) reference.remove_suffix(1);
    std::string out;
    out.reserve(reference.size());
    for (const char c : reference)
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    return out;
}

}  // namespace

std::optional<WebUrl> resolveUrl(std::string_view base, std::string_view reference) {
    const UrlHandle u(curl_url());
    if (!u) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, std::string(base).c_str(), kReadFlags) != CURLUE_OK)
        return std::nullopt;
    const std::string cleaned = cleanReference(reference);
    if (const std::string scheme = urlScheme(cleaned);
        !scheme.empty() && scheme != "http" && scheme != "https")
        return std::nullopt;
    // An empty reference is the base itself, without its fragment.
    if (!cleaned.empty() &&
        curl_url_set(u.get(), CURLUPART_URL, cleaned.c_str(), kReadFlags) != CURLUE_OK)
        return std::nullopt;
    return takeApart(u.get());
}

struct UrlResolver::Handle {
    UrlHandle url;
};

UrlResolver::UrlResolver(std::string_view base) : m_base(std::make_unique<Handle>()) {
    m_base->url.reset(curl_url());
    if (m_base->url && curl_url_set(m_base->url.get(), CURLUPART_URL, cleanReference(base).c_str(),
                                    kReadFlags) != CURLUE_OK)
        m_base->url.reset();
}

UrlResolver::~UrlResolver() = default;

std::optional<std::string> UrlResolver::resolve(std::string_view reference) const {
    if (!m_base->url) return std::nullopt;
    const std::string cleaned = cleanReference(reference);
    if (const std::string scheme = urlScheme(cleaned);
        !scheme.empty() && scheme != "http" && scheme != "https")
        return std::nullopt;
    const UrlHandle u(curl_url_dup(m_base->url.get()));
    if (!u) return std::nullopt;
    if (!cleaned.empty() &&
        curl_url_set(u.get(), CURLUPART_URL, cleaned.c_str(), kReadFlags) != CURLUE_OK)
        return std::nullopt;
    const std::string scheme = lowerAscii(part(u.get(), CURLUPART_SCHEME).value_or(""));
    if ((scheme != "http" && scheme != "https") || !part(u.get(), CURLUPART_HOST) ||
        curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK)
        return std::nullopt;
    return part(u.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
}

std::optional<WebUrl> parseWebUrl(std::string_view absolute) {
    const UrlHandle u(curl_url());
    if (!u) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, cleanReference(absolute).c_str(), kReadFlags) !=
        CURLUE_OK)
        return std::nullopt;
    return takeApart(u.get());
}

std::string urlScheme(std::string_view absolute) {
    // RFC 3986: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ), then ':'. libcurl's parser
    // takes a scheme only before "://", which would make "javascript:..." a relative path.
    const std::string cleaned = cleanReference(absolute);
    const std::size_t colon = cleaned.find(':');
    if (colon == std::string::npos || colon == 0) return std::string();
    const auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (!alpha(cleaned[0])) return std::string();
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = cleaned[i];
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return std::string();
    }
    return lowerAscii(cleaned.substr(0, colon));
}

}  // namespace veldorik
