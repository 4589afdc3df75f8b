#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldorik {

// A host name (UTF-8) as hosts are compared: ASCII, punycode for other scripts (UTS #46),
// lower case; nullopt when it is empty or no valid internationalized name.
std::optional<std::string> hostToAscii(std::string_view host);

}  // namespace veldorik
