#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veldorik {

// An absolute http or https address taken apart by libcurl's URL parser.
struct WebUrl {
    std::string scheme;  // "http" or "https", lower case
    std::string host;    // as written (lower case for ASCII names), without brackets
    std::string port;    // empty for the scheme's default
    std::string path;    // "/" at the least
    std::string decodedPath;  // the path with its percent-escapes decoded
    std::string query;   // without the '?'
    std::string text;    // the whole address, without its fragment
};

// `reference` (an href as written: spaces around it and tabs or line breaks inside dropped)
// resolved against the absolute address `base`; nullopt when either cannot be read or the
// result is not http or https.
std::optional<WebUrl> resolveUrl(std::string_view base, std::string_view reference);

// Resolves many references against one base address, which is parsed once: the links of a page.
class UrlResolver {
public:
    // A base that cannot be read resolves nothing.
    explicit UrlResolver(std::string_view base);
    ~UrlResolver();
    UrlResolver(const UrlResolver&) = delete;
    UrlResolver& operator=(const UrlResolver&) = delete;

    // The absolute http or https address `reference` leads to, without its fragment; nullopt
    // as resolveUrl says.
    std::optional<std::string> resolve(std::string_view reference) const;

private:
    struct Handle;
    std::unique_ptr<Handle> m_base;
};

// An absolute address; nullopt when it is not an http or https one.
std::optional<WebUrl> parseWebUrl(std::string_view absolute);

// Any absolute address's scheme in lower case ("ftp", "javascript"); empty when it has none.
std::string urlScheme(std::string_view absolute);

}  // namespace veldorik
