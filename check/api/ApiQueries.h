#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace veldorik {

// The query rules of the search services' API.

// Whether a returned document address is page P (as typed, without scheme and "www."):
// the scheme, a leading "www.", one trailing slash and the host's letter case are ignored, and
// both are compared in one form, as the service writes its addresses and as people type them
// alike: the host through IDNA (a Cyrillic host and its punycode are one host), the path with
// its percent-escapes decoded (in either case of hex digits).
bool isSamePage(std::string_view returnedUrl, std::string_view page);

// A host name with punycode labels in its Unicode form (UTF-8), or nullopt when it has none or
// they do not decode.
std::optional<std::string> hostToUnicode(std::string_view host);

// The query texts in the service's language, UTF-8; page and anchor are UTF-8 too.
// Page: url:P | url:www.P (P in double quotes when it holds ' ( ) _; a double quote in P is
// written %22, so that P stays one term). A page whose host is internationalized is asked in
// both forms of its host, the typed one first: url:P | url:www.P | url:P' | url:www.P'.
std::string apiPageQuery(std::string_view page);
// Link: the anchor as an exact phrase in quotes, or as loose words, with the same url: part.
std::string apiLinkQuery(std::string_view page, std::string_view anchor, bool quoted);

// The service's limits on a query; a longer one is refused before it is sent.
inline constexpr std::size_t kMaxQueryChars = 400;
inline constexpr std::size_t kMaxQueryWords = 40;
// Why the query cannot be sent (UTF-8), or nullopt when it is within the limits.
std::optional<std::string> queryTooLong(std::string_view utf8Query);

}  // namespace veldorik
