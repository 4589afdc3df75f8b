#include "live/Refresh.h"

#include <algorithm>
#include <limits>

namespace veldorik {
namespace {

bool asciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }
bool digit(char c) { return c >= '0' && c <= '9'; }

// The text still to read, and the steps that take from its front.
struct Cursor {
    std::string_view rest;
    bool at(char lower) const {
        return !rest.empty() && (rest.front() == lower || rest.front() == lower - ('a' - 'A'));
    }
    void skipSpaces() {
        while (!rest.empty() && asciiSpace(rest.front())) rest.remove_prefix(1);
    }
};

// The address part of a refresh, from the step "skip quotes" on.
std::string quotedUrl(std::string_view rest) {
    if (!rest.empty() && (rest.front() == '\'' || rest.front() == '"')) {
        const char quote = rest.front();
        rest.remove_prefix(1);
        rest = rest.substr(0, rest.find(quote));
    }
    return std::string(rest);
}

}  // namespace

std::optional<PageRefresh> parseRefresh(std::string_view content) {
    Cursor c{content};
    c.skipSpaces();
    PageRefresh refresh;
    std::size_t digits = 0;
    std::uint64_t time = 0;
    for (; digits < c.rest.size() && digit(c.rest[digits]); ++digits)
        time = std::min<std::uint64_t>(time * 10 + (c.rest[digits] - '0'),
                                       std::numeric_limits<std::uint32_t>::max());
    if (digits == 0 && (c.rest.empty() || c.rest.front() != '.')) return std::nullopt;
    refresh.delay = static_cast<std::uint32_t>(time);
    c.rest.remove_prefix(digits);
    while (!c.rest.empty() && (digit(c.rest.front()) || c.rest.front() == '.'))
        c.rest.remove_prefix(1);
    if (c.rest.empty()) return refresh;
    if (c.rest.front() != ';' && c.rest.front() != ',' && !asciiSpace(c.rest.front()))
        return std::nullopt;
    c.skipSpaces();
    if (!c.rest.empty() && (c.rest.front() == ';' || c.rest.front() == ','))
        c.rest.remove_prefix(1);
    c.skipSpaces();
    if (c.rest.empty()) return refresh;
    const std::string_view whole = c.rest;  // the address when no "url=" comes before it
    if (!c.at('u')) {
        refresh.url = quotedUrl(whole);
        return refresh;
    }
    // "u" not followed by "rl =": the whole rest is the address, quotes and all.
    const auto asWritten = [&] {
        refresh.url = std::string(whole);
        return refresh;
    };
    c.rest.remove_prefix(1);
    if (!c.at('r')) return asWritten();
    c.rest.remove_prefix(1);
    if (!c.at('l')) return asWritten();
    c.rest.remove_prefix(1);
    c.skipSpaces();
    if (c.rest.empty() || c.rest.front() != '=') return asWritten();
    c.rest.remove_prefix(1);
    c.skipSpaces();
    refresh.url = quotedUrl(c.rest);
    return refresh;
}

}  // namespace veldorik
