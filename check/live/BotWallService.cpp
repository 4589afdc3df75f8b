// Whose wall an answer is: its headers and its page's marks against the table of marks, and
// whether the page links to its own host (the live check's side: it parses addresses).
#include <algorithm>

#include "base/Ascii.h"
#include "live/BotWallMarks.h"
#include "live/BotWalls.h"
#include "live/PageReading.h"
#include "live/Url.h"

namespace veldorik {
namespace {

using walls::hasToken;
using walls::kMarks;
using walls::Mark;
using walls::Where;

bool headerCarries(const std::vector<HeaderField>& headers, const Mark& mark) {
    for (const auto& [name, value] : headers)
        if (name == mark.what && hasToken(lowerAscii(value), mark.value)) return true;
    return false;
}

// A host with "www." or without it: one site.
std::string_view siteHost(std::string_view host) {
    return host.starts_with("www.") ? host.substr(4) : host;
}

bool linksToOwnHost(const std::vector<PageLink>& links, std::string_view pageUrl) {
    const std::optional<WebUrl> page = parseWebUrl(pageUrl);
    if (!page) return false;
    for (const PageLink& link : links) {
        if (!link.resolved) continue;
        if (const std::optional<WebUrl> to = parseWebUrl(link.href);
            to && siteHost(to->host) == siteHost(page->host))
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> wallService(const std::vector<HeaderField>& headers,
                                       const std::vector<std::string>& marks,
                                       const std::vector<PageLink>& links,
                                       std::string_view pageUrl) {
    const auto found = [&](std::string_view name) {
        for (const Mark& mark : kMarks)
            if (mark.name == name)
                return mark.where == Where::Header
                           ? headerCarries(headers, mark)
                           : std::find(marks.begin(), marks.end(), name) != marks.end();
        return false;
    };
    std::optional<bool> ownLinks;  // looked for once, and only when a bare mark asks
    for (const Mark& mark : kMarks) {
        if (!found(mark.name) || (!mark.with.empty() && !found(mark.with))) continue;
        if (mark.bare) {
            if (!ownLinks) ownLinks = linksToOwnHost(links, pageUrl);
            if (*ownLinks) continue;
        }
        return std::string(mark.service);
    }
    return std::nullopt;
}

}  // namespace veldorik
