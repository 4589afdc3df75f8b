#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldorik {

// A host name (UTF-8) as hosts are compared: ASCII, punycode for other scripts (UTS #46),
// lower case; nullopt when it is empty or no valid internationalized name.
std::optional<std::string> hostToAscii(std::string_view host);

// `url` ("scheme://[user@]host[:port]/...") with its host in the ASCII form libcurl is handed:
// libcurl would convert a host of other scripts by the locale's character set, or refuse it. A
// host already ASCII, an IPv6 literal, or one that is no valid name is left as it is.
std::string urlWithAsciiHost(std::string_view url);

}  // namespace veldorik
