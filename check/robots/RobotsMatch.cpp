// How robots.txt rules and addresses are compared: both in one form of their escapes, then the
// rule's `*` as any run of bytes.

#include "base/Ascii.h"
#include "robots/RobotsTxt.h"

namespace veldorik::robots {
namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// RFC 3986's unreserved characters: their escapes mean the characters themselves.
bool unreserved(unsigned char c) {
    return asciiAlnum(static_cast<char>(c)) || c == '-' || c == '.' || c == '_' || c == '~';
}

void appendEscape(std::string& out, unsigned char c) {
    static constexpr char hex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(hex[c >> 4]);
    out.push_back(hex[c & 15]);
}

// The escapes of unreserved and non-ASCII bytes decoded, the others kept in capitals; spaces
// and control bytes escaped.
std::string normalized(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            const auto byte =
                static_cast<unsigned char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            if (unreserved(byte) || byte >= 0x80)
                out.push_back(static_cast<char>(byte));
            else
                appendEscape(out, byte);
            i += 2;
        } else if (c <= 0x20 || c == 0x7F) {
            appendEscape(out, c);
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

}  // namespace

std::string normalizedValue(std::string_view value) { return normalized(value); }

std::string normalizedAddress(std::string_view address) {
    // A whole address: what follows its scheme and authority.
    const std::size_t scheme = address.find("://");
    if (scheme != std::string_view::npos && address.find_first_of("/?#") > scheme) {
        const std::size_t path = address.find_first_of("/?#", scheme + 3);
        address = path == std::string_view::npos ? std::string_view() : address.substr(path);
    }
    address = address.substr(0, address.find('#'));
    if (address.empty() || address.front() != '/') return normalized("/" + std::string(address));
    return normalized(address);
}

bool matches(const Rule& rule, std::string_view target) {
    std::string_view pattern = rule.pattern;
    std::size_t star = pattern.find('*');
    if (star == std::string_view::npos)
        return rule.anchored ? target == pattern : target.starts_with(pattern);
    if (!target.starts_with(pattern.substr(0, star))) return false;
    // Each part between two stars at its first place after the part before: any later place
    // leaves less for the parts after it.
    std::size_t at = star;
    pattern.remove_prefix(star + 1);
    while ((star = pattern.find('*')) != std::string_view::npos) {
        const std::string_view part = pattern.substr(0, star);
        if (!part.empty()) {
            const std::size_t found = target.find(part, at);
            if (found == std::string_view::npos) return false;
            at = found + part.size();
        }
        pattern.remove_prefix(star + 1);
    }
    if (!rule.anchored)
        return pattern.empty() || target.find(pattern, at) != std::string_view::npos;
    return target.size() >= at + pattern.size() && target.ends_with(pattern);
}

}  // namespace veldorik::robots
