#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veldorik {

// A link of a page as a search engine reads it.
struct PageLink {
    std::string href;  // resolved against the page's address and <base>; as written when it
                       // cannot be resolved
    bool resolved = false;           // href is an absolute http or https address
    std::string text;                // its visible text (an image's alt included), collapsed
    std::vector<std::string> rel;    // its rel tokens in lower case
    bool inNoindex = false;          // inside <noindex> or <!--noindex--> ... <!--/noindex-->
};

// What the live check reads from a page.
struct PageReading {
    std::vector<PageLink> links;  // every <a href> and <area href>, in the order of the page
    // The directives of <meta name="robots"> and <meta name="yandex">, in lower case, in order.
    std::vector<std::string> robots;
    std::optional<std::string> canonical;    // <link rel="canonical">, resolved
    std::optional<std::string> metaCharset;  // <meta charset> or http-equiv Content-Type
};

// Reads a page's HTML, UTF-8, with libxml2's HTML parser. `pageUrl` is the page's absolute
// address, what relative links are resolved against unless a <base> says otherwise.
// <noindex> is Yandex's own element: what stands between its start and end tags, in the order
// they come in the source, is in it, however a tree builder would nest them.
PageReading readPage(std::string_view html, std::string_view pageUrl);

}  // namespace veldorik
