#include "live/Url.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "base/Ascii.h"
#include "base/HostName.h"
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

// An href as browsers take it (the URL Standard's first steps): C0 controls and spaces around
// it dropped, tabs and line breaks inside left out.
std::string cleanReference(std::string_view reference) {
    const auto c0OrSpace = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
    while (!reference.empty() && c0OrSpace(reference.front())) reference.remove_prefix(1);
    while (!reference.empty() && c0OrSpace(reference.back())) reference.remove_suffix(1);
    std::string out;
    out.reserve(reference.size());
    for (const char c : reference)
        if (c != '\t' && c != '\n' && c != '\r') out.push_back(c);
    return out;
}

bool special(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

// A host the URL Standard's host parser cannot take once its escapes are decoded.
bool forbiddenInDomain(std::string_view host) {
    return std::any_of(host.begin(), host.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c <= 0x20 || c == 0x7F ||
               std::string_view("#%/:<>?@[\\]^|").find(ch) != std::string_view::npos;
    });
}

// The authority that starts `rest` (after "//") read as the URL Standard reads it: the last
// '@' ends the user information (an earlier one is a character of it), an ASCII host is in
// lower case, and a host with percent-escapes is decoded and put through IDNA. The rewritten text;
// nullopt when the host is none.
std::optional<std::string> standardAuthority(std::string_view rest) {
    const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view authority = rest.substr(0, end);
    const std::size_t at = authority.rfind('@');
    std::string out;
    std::string_view hostPort = authority;
    if (at != std::string_view::npos) {
        out = percentEncodeWhere(authority.substr(0, at), [](unsigned char c) { return c == '@'; });
        out.push_back('@');
        hostPort = authority.substr(at + 1);
    }
    std::string_view host = hostPort, port;
    if (hostPort.empty() || hostPort.front() != '[') {
        if (const std::size_t colon = hostPort.rfind(':'); colon != std::string_view::npos) {
            host = hostPort.substr(0, colon);
            port = hostPort.substr(colon);
        }
    }
    if (host.empty()) return std::nullopt;
    if (host.find('%') != std::string_view::npos) {
        const std::string decoded = percentDecoded(host);
        if (forbiddenInDomain(decoded)) return std::nullopt;
        const std::optional<std::string> ascii = hostToAscii(decoded);
        if (!ascii) return std::nullopt;
        out += *ascii;
    } else {
        out += isAscii(host) ? lowerAscii(host) : std::string(host);
    }
    out += port;
    out += rest.substr(end);
    return out;
}

// `reference` rewritten so that libcurl's parser reads it as the URL Standard does for a page
// whose address has the scheme `baseScheme` (empty: no base): a scheme of its own followed by
// fewer than two slashes is relative under the same scheme and the start of the host under
// another; '\\' is '/' before the query in http and https addresses; the authority as
// standardAuthority says. nullopt when it leads to no address.
std::optional<std::string> standardReference(std::string_view reference,
                                             std::string_view baseScheme) {
    std::string text = cleanReference(reference);
    const std::string scheme = urlScheme(text);
    if (!scheme.empty() && !special(scheme)) return text;
    if (scheme.empty() && !special(baseScheme)) return text;
    std::string_view rest = text;
    if (!scheme.empty()) rest.remove_prefix(scheme.size() + 1);
    std::string body(rest);
    const std::size_t pathEnd = std::min(body.find_first_of("?#"), body.size());
    std::replace(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(pathEnd), '\\', '/');
    const bool authority = body.rfind("//", 0) == 0;
    if (!scheme.empty() && scheme == baseScheme && !authority) return body;  // relative
    if (!scheme.empty() || authority) {
        const std::size_t hostAt = std::min(body.find_first_not_of('/'), body.size());
        const std::optional<std::string> rewritten =
            standardAuthority(std::string_view(body).substr(hostAt));
        if (!rewritten) return std::nullopt;
        return (scheme.empty() ? std::string() : scheme + ":") + "//" + *rewritten;
    }
    return body;
}

}  // namespace

std::optional<WebUrl> resolveUrl(std::string_view base, std::string_view reference) {
    const UrlResolver resolver(base);
    const std::optional<std::string> resolved = resolver.resolve(reference);
    if (!resolved) return std::nullopt;
    const UrlHandle u(curl_url());
    if (!u || curl_url_set(u.get(), CURLUPART_URL, resolved->c_str(), kReadFlags) != CURLUE_OK)
        return std::nullopt;
    return takeApart(u.get());
}

struct UrlResolver::Handle {
    UrlHandle url;
    std::string scheme;
    // The base's scheme and authority as the parser writes them ("http://host:8080"): what a
    // plain path is put after. Empty when the base has none.
    std::string origin;
};

namespace {

// A path from the root that the parser leaves as it is: "/" then letters, digits and "-_~/."
// only, with no empty segment and no dot segment. Most of a page's own links are such.
bool plainRootPath(std::string_view reference) {
    if (reference.size() < 2 || reference[0] != '/' || reference[1] == '/') return false;
    const bool plain = std::all_of(reference.begin(), reference.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '_' || c == '~' || c == '/' || c == '.';
    });
    if (!plain) return false;
    for (std::size_t at = 0; at < reference.size(); at = reference.find('/', at + 1)) {
        const std::size_t end = std::min(reference.find('/', at + 1), reference.size());
        const std::string_view segment = reference.substr(at + 1, end - at - 1);
        if (segment == "." || segment == ".." || (segment.empty() && at + 1 < reference.size()))
            return false;
    }
    return true;
}

}  // namespace

UrlResolver::UrlResolver(std::string_view base) : m_base(std::make_unique<Handle>()) {
    const std::optional<std::string> absolute = standardReference(base, "");
    m_base->scheme = urlScheme(absolute.value_or(""));
    m_base->url.reset(curl_url());
    if (m_base->url && (!absolute || curl_url_set(m_base->url.get(), CURLUPART_URL,
                                                  absolute->c_str(), kReadFlags) != CURLUE_OK))
        m_base->url.reset();
    if (std::optional<std::string> root = resolve("/"); root && root->ends_with('/')) {
        root->pop_back();
        m_base->origin = std::move(*root);
    }
}

UrlResolver::~UrlResolver() = default;

std::optional<std::string> UrlResolver::resolve(std::string_view reference) const {
    if (!m_base->url) return std::nullopt;
    if (!m_base->origin.empty() && plainRootPath(reference))
        return m_base->origin + std::string(reference);
    const std::optional<std::string> cleaned = standardReference(reference, m_base->scheme);
    if (!cleaned) return std::nullopt;
    if (const std::string scheme = urlScheme(*cleaned); !scheme.empty() && !special(scheme))
        return std::nullopt;
    const UrlHandle u(curl_url_dup(m_base->url.get()));
    if (!u) return std::nullopt;
    // An empty reference is the base itself, without its fragment.
    if (!cleaned->empty() &&
        curl_url_set(u.get(), CURLUPART_URL, cleaned->c_str(), kReadFlags) != CURLUE_OK)
        return std::nullopt;
    const std::string scheme = lowerAscii(part(u.get(), CURLUPART_SCHEME).value_or(""));
    if ((scheme != "http" && scheme != "https") || !part(u.get(), CURLUPART_HOST) ||
        curl_url_set(u.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK)
        return std::nullopt;
    return part(u.get(), CURLUPART_URL, CURLU_NO_DEFAULT_PORT);
}

std::optional<WebUrl> parseWebUrl(std::string_view absolute) {
    const std::optional<std::string> text = standardReference(absolute, "");
    const UrlHandle u(curl_url());
    if (!u || !text) return std::nullopt;
    if (curl_url_set(u.get(), CURLUPART_URL, text->c_str(), kReadFlags) != CURLUE_OK)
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
