/*
 * Turns the text of a proxy setting into a host and a port, where a bad number falls back to the
 * default port and a missing colon is only flagged.
 */
#include "net/ProxyAddress.h"

namespace veldorik {

std::optional<std::int32_t> parseInteger(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    unsigned base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    } else if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        base = 16;
        i += 2;
    }
    if (i == text.size()) return std::nullopt;
    std::uint64_t value = 0;
    // A negative decimal may reach 80000000 hexadecimal, one more than a positive one, so that
    // -2147483648 can be read.
    const std::uint64_t limit = base == 16 ? 0xFFFFFFFFull : (negative ? 0x80000000ull : 0x7FFFFFFFull);
    for (; i < text.size(); ++i) {
        const char c = text[i];
        unsigned digit;
        if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        value = value * base + digit;
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
        if (value > limit) return std::nullopt;
    }
    auto bits = static_cast<std::uint32_t>(value);
    // Negates without signed overflow: "-5" becomes FFFFFFFB, which converts to -5, and
    // "$FFFFFFFF" without a sign gives -1.
    if (negative) bits = 0u - bits;
    return static_cast<std::int32_t>(bits);
}

ProxyAddress parseProxyAddress(std::string_view text) {
    ProxyAddress address;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return address;
    address.hasColon = true;
    address.host = std::string(text.substr(0, colon));
    // The range is not checked here: "host:99999" keeps 99999, which HttpClient::get() refuses.
    address.port = parseInteger(text.substr(colon + 1)).value_or(kDefaultProxyPort);
    return address;
}

}  // namespace veldorik
