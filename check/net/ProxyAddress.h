#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veldorik {

// Reads a whole text as a 32-bit integer the way the proxy box expects it: optional leading
// spaces, an optional sign, then decimal digits, or hexadecimal ones after "$" or "0x"; nothing
// may follow the digits. Hexadecimal values up to FFFFFFFF wrap to negative numbers.
std::optional<std::int32_t> parseInteger(std::string_view text);

// The port used when the text after the colon is not a valid integer.
inline constexpr int kDefaultProxyPort = 80;

struct ProxyAddress {
    bool hasColon = false;  // false: the address is malformed ("Неверный адрес прокси")
    std::string host;       // the text before the first colon; empty means "go direct"
    int port = kDefaultProxyPort;
};

// Splits "host:port" at its first colon; an invalid port becomes kDefaultProxyPort.
ProxyAddress parseProxyAddress(std::string_view text);

}  // namespace veldorik
