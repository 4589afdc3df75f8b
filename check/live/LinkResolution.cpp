#include <string>
#include <unordered_map>

#include "live/PageReading.h"
#include "live/Url.h"
#include "live/Words.h"

// The addresses of a page's reading resolved in the program that asks, where libcurl's address
// parser already is: the reader program only parses HTML.

namespace veldorik {

void resolveReading(PageReading& reading, std::string_view pageUrl) {
    std::string baseUrl(pageUrl);
    if (reading.base)
        if (const auto resolved = resolveUrl(pageUrl, *reading.base)) baseUrl = resolved->text;
    reading.base.reset();
    const UrlResolver resolver(baseUrl);
    // A page names many places more than once (its menus, its own address): each href is
    // resolved once.
    std::unordered_map<std::string, std::size_t> firstWith;
    firstWith.reserve(reading.links.size());
    for (std::size_t i = 0; i < reading.links.size(); ++i) {
        PageLink& link = reading.links[i];
        if (const auto [first, fresh] = firstWith.emplace(link.href, i); !fresh) {
            link.href = reading.links[first->second].href;
            link.resolved = reading.links[first->second].resolved;
        } else if (std::optional<std::string> resolved = resolver.resolve(link.href)) {
            link.href = std::move(*resolved);
            link.resolved = true;
        } else {
            link.href = collapseSpaces(link.href);
            link.resolved = false;
        }
    }
    if (reading.canonical) reading.canonical = resolver.resolve(*reading.canonical);
    if (reading.refresh)
        if (std::optional<std::string> to = resolver.resolve(reading.refresh->url))
            reading.refresh->url = std::move(*to);
}

PageReading readPage(std::string_view html, std::string_view pageUrl,
                     OutOfParseMemory outOfMemory) {
    PageReading reading = readRawPage(html, outOfMemory);
    resolveReading(reading, pageUrl);
    return reading;
}

}  // namespace veldorik
