#include "api/ApiQueries.h"

#include <algorithm>

#include "base/Ascii.h"

namespace veldorik {

namespace {

// A page address in the form compared: no scheme, no "www.", host in lower case, no fragment,
// no trailing slash.
std::string comparable(std::string_view url) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!url.empty() && space(url.front())) url.remove_prefix(1);
    while (!url.empty() && space(url.back())) url.remove_suffix(1);
    if (const std::size_t hash = url.find('#'); hash != std::string_view::npos)
        url = url.substr(0, hash);
    if (const std::size_t sep = url.find("://");
        sep != std::string_view::npos && sep < url.find_first_of("/?")) {
        url.remove_prefix(sep + 3);
    }
    const std::size_t hostEnd = std::min(url.find_first_of("/?"), url.size());
    std::string host(url.substr(0, hostEnd));
    for (char& c : host) c = asciiLower(c);
    if (host.rfind("www.", 0) == 0) host.erase(0, 4);
    std::string rest(url.substr(hostEnd));
    if (!rest.empty() && rest.back() == '/') rest.pop_back();
    return host + rest;
}

std::string urlPart(std::string_view page) {
    const bool quote = page.find_first_of("'\"()_") != std::string_view::npos;
    const auto one = [&](std::string_view prefix) {
        std::string s = "url:";
        if (quote) s.push_back('"');
        s.append(prefix).append(page);
        if (quote) s.push_back('"');
        return s;
    };
    return one("") + " | " + one("www.");
}

}  // namespace

bool isSamePage(std::string_view returnedUrl, std::string_view page) {
    const std::string a = comparable(returnedUrl);
    return !a.empty() && a == comparable(page);
}

std::string apiPageQuery(std::string_view page) { return urlPart(page); }

std::string apiLinkQuery(std::string_view page, std::string_view anchor, bool quoted) {
    std::string q;
    if (quoted) q.push_back('"');
    q.append(anchor);
    if (quoted) q.push_back('"');
    return q + " " + urlPart(page);
}

std::optional<std::string> queryTooLong(std::string_view q) {
    std::size_t chars = 0;
    for (const char c : q)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++chars;
    std::size_t words = 0;
    std::size_t i = 0;
    while (i < q.size()) {
        while (i < q.size() && (q[i] == ' ' || q[i] == '\t')) ++i;
        const std::size_t start = i;
        while (i < q.size() && q[i] != ' ' && q[i] != '\t') ++i;
        if (i > start && q.substr(start, i - start) != "|") ++words;
    }
    if (chars > kMaxQueryChars)
        return "запрос длиннее " + std::to_string(kMaxQueryChars) + " знаков (" +
               std::to_string(chars) + ")";
    if (words > kMaxQueryWords)
        return "в запросе больше " + std::to_string(kMaxQueryWords) + " слов (" +
               std::to_string(words) + ")";
    return std::nullopt;
}

}  // namespace veldorik
