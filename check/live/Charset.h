#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldorik {

// The charset parameter of a Content-Type value ("text/html; charset=windows-1251"), without
// quotes; nullopt when there is none.
std::optional<std::string> charsetParameter(std::string_view contentType);

// The Encoding Standard's name of the encoding a label names ("cp1251" -> "windows-1251",
// "latin1" -> "windows-1252"); nullopt for a label it does not know (UTF-7 among them).
std::optional<std::string> encodingOfLabel(std::string_view label);

// The encoding a <meta> label names, as the Encoding Standard takes it from a page's own bytes:
// a UTF-16 label means UTF-8, x-user-defined windows-1252.
std::optional<std::string> encodingOfMeta(std::string_view label);

// A page's bytes as UTF-8 text. The encoding is the first of: a byte-order mark, `declared`
// (the Content-Type header's label), `metaCharset` (the label the page gives itself, as
// encodingOfMeta reads it); an unknown label is passed over; UTF-8 when none is left. A byte
// that is not a character of that encoding becomes U+FFFD. The byte-order mark itself is
// dropped.
struct DecodedPage {
    std::string text;
    std::string charset;  // the encoding it was read in, by its standard name
    bool lossy = false;   // some byte was no character of that set
};
DecodedPage decodePage(std::string_view bytes, const std::optional<std::string>& declared,
                       const std::optional<std::string>& metaCharset);

// Whether decodePage would give the bytes themselves: they are to be read as UTF-8 (no
// byte-order mark) and are well-formed UTF-8.
bool decodesAsTheyAre(std::string_view bytes, const std::optional<std::string>& declared,
                      const std::optional<std::string>& metaCharset);

// Whether the page's own bytes decide its set: there is no Content-Type charset the Encoding
// Standard knows and no byte-order mark, so that a <meta charset> counts.
bool metaCharsetCounts(std::string_view bytes, const std::optional<std::string>& declared);

}  // namespace veldorik
