// The proxy address "host:port" and its integer rule.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/ProxyAddress.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const veldorik::ProxyAddress a = veldorik::parseProxyAddress(text);
    const std::size_t colon = text.find(':');
    if (a.hasColon != (colon != std::string::npos)) std::abort();
    if (!a.hasColon) return 0;
    if (a.host != text.substr(0, colon)) std::abort();
    const std::string rest = text.substr(colon + 1);
    const auto port = veldorik::parseInteger(rest);
    if (a.port != port.value_or(veldorik::kDefaultProxyPort)) std::abort();
    // Up to nine decimal digits read back as the number they spell.
    if (!rest.empty() && rest.size() < 10 &&
        rest.find_first_not_of("0123456789") == std::string::npos &&
        (!port || *port != std::stoi(rest)))
        std::abort();
    return 0;
}
