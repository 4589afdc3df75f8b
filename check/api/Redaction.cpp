/*
 * Makes text fit to show or log: credentials are masked with "***", and a server's words are
 * squeezed onto one short line. redactUrl works on one copy in three passes, first the key itself,
 * then user:password@, then the values of credential parameters. redactSecret does only the first
 * of these, for free text.
 */
#include "api/Redaction.h"

#include <algorithm>

#include "base/Ascii.h"
#include "base/Text.h"

namespace veldorik {
namespace {

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    if (from.empty()) return;
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

}  // namespace

std::string percentEncode(std::string_view bytes) {
    // Everything but RFC 3986's unreserved characters.
    return percentEncodeWhere(bytes, [](unsigned char c) {
        return !asciiAlnum(static_cast<char>(c)) && c != '-' && c != '.' && c != '_' && c != '~';
    });
}

std::string redactUrl(std::string_view url, std::string_view key) {
    std::string out(url);
    if (!key.empty()) {
        replaceAll(out, key, "***");
        replaceAll(out, percentEncode(key), "***");
    }
    // user:password@ before the host
    if (const std::size_t scheme = out.find("://"); scheme != std::string::npos) {
        const std::size_t hostEnd = std::min(out.find_first_of("/?#", scheme + 3), out.size());
        if (const std::size_t at = out.rfind('@', hostEnd);
            at != std::string::npos && at > scheme + 3)
            out.replace(scheme + 3, at - scheme - 3, "***");
    }
    const std::size_t query = out.find('?');
    if (query == std::string::npos) return out;
    std::size_t at = query + 1;
    while (at < out.size()) {
        const std::size_t end = std::min(out.find_first_of("&#", at), out.size());
        const std::size_t eq = out.find('=', at);
        // An '=' beyond `end` belongs to a later parameter; this one has no value to hide.
        if (eq != std::string::npos && eq < end) {
            const std::string_view name = std::string_view(out).substr(at, eq - at);
            if (equalsNoCase(name, "user") || equalsNoCase(name, "key") ||
                equalsNoCase(name, "apikey")) {
                out.replace(eq + 1, end - eq - 1, "***");
                // The replacement may have changed the length, so `end` no longer holds. The scan
                // goes on right after the three asterisks, at the separator or the end of the
                // text.
                at = eq + 1 + 3;
                if (at < out.size() && out[at] == '#') break;
                ++at;
                continue;
            }
        }
        if (end < out.size() && out[end] == '#') break;
        at = end + 1;
    }
    return out;
}

std::string redactSecret(std::string text, std::string_view key) {
    if (key.size() < 4) return text;
    replaceAll(text, key, "***");
    replaceAll(text, percentEncode(key), "***");
    return text;
}

std::string oneLine(std::string_view text) {
    constexpr std::size_t kMax = 300;
    std::string out;
    for (const char c : printable(text)) {
        if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
        out.push_back(c);
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    if (out.size() > kMax) {
        // The limit is in bytes. Stepping back over UTF-8 continuation bytes keeps a character
        // whole: if a two-byte one fills bytes 299 and 300, the cut moves to 299 and drops both.
        std::size_t cut = kMax;
        while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80) --cut;
        out.resize(cut);
        out += "...";
    }
    return out;
}

}  // namespace veldorik
