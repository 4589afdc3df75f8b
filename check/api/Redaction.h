#pragma once

#include <string>
#include <string_view>

namespace veldorik {

// RFC 3986 percent-encoding of every byte but the unreserved ones.
std::string percentEncode(std::string_view bytes);

// `url` with its credentials replaced by "***": the key wherever it occurs (as is or
// percent-encoded), the values of the query parameters user, key and apikey, and user:password@.
std::string redactUrl(std::string_view url, std::string_view key);

// `text` with the key, as is or percent-encoded, replaced by "***". A secret of a few bytes is
// left alone: replacing it would only mangle the text.
std::string redactSecret(std::string text, std::string_view key);

// A server's text on one line of reasonable length, fit for a cell, a file line or a message:
// printable (line breaks become spaces, other control characters \xHH), runs of spaces one
// space, and a long text cut with "...".
std::string oneLine(std::string_view text);

}  // namespace veldorik
