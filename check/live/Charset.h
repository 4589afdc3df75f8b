#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldorik {

// The charset parameter of a Content-Type value ("text/html; charset=windows-1251"), without
// quotes; nullopt when there is none.
std::optional<std::string> charsetParameter(std::string_view contentType);

// A page's bytes as UTF-8 text. The character set is the first of: a byte-order mark,
// `declared` (the Content-Type header's), `metaCharset` (what the page says of itself); UTF-8
// when none is given or iconv does not know it. A byte that is not a character of that set
// becomes U+FFFD. The byte-order mark itself is dropped.
struct DecodedPage {
    std::string text;
    std::string charset;  // the set it was read in, as named
    bool lossy = false;   // some byte was no character of that set
};
DecodedPage decodePage(std::string_view bytes, const std::optional<std::string>& declared,
                       const std::optional<std::string>& metaCharset);

// Whether the page's own bytes decide its set: there is no Content-Type charset and no
// byte-order mark, so that a <meta charset> counts.
bool metaCharsetCounts(std::string_view bytes, const std::optional<std::string>& declared);

}  // namespace veldorik
