#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "live/Refresh.h"

namespace veldorik {

// A link of a page as a search engine reads it.
struct PageLink {
    std::string href;  // resolved against the page's address and <base>; as written when it
                       // cannot be resolved
    bool resolved = false;           // href is an absolute http or https address
    std::string text;                // its visible text (an image's alt included), collapsed
    std::vector<std::string> rel;    // its rel tokens in lower case
    bool inNoindex = false;          // inside <noindex> or <!--noindex--> ... <!--/noindex-->
    // Hidden from people by the source alone: the hidden attribute or style="display:none" on
    // it or an ancestor, or style="visibility:hidden" that no nearer style sets back.
    bool hiddenInSource = false;
};

// What the live check reads from a page.
struct PageReading {
    std::vector<PageLink> links;  // every <a href> and <area href>, in the order of the page
    // The directives of <meta name="robots"> and <meta name="yandex">, in lower case, in order.
    std::vector<std::string> robots;
    std::optional<std::string> canonical;    // <link rel="canonical">, resolved
    std::optional<std::string> metaCharset;  // <meta charset> or http-equiv Content-Type
    // The first <meta http-equiv="refresh"> that can be read, when it names an address: the
    // address resolved (as written when it cannot be).
    std::optional<PageRefresh> refresh;
    // The marks of bot walls the markup carries (live/BotWalls.h), in the table's order.
    std::vector<std::string> wallMarks;
    // The first <base href> as written, while the links are not yet resolved (readRawPage);
    // none once they are.
    std::optional<std::string> base;
};

// Reads a page's HTML, UTF-8, with an HTML5 parser (libgumbo, scripting off), as browsers and
// crawlers read it: the content of raw text and RCDATA elements (textarea, title, script, ...)
// is text and holds no link, <![CDATA[ outside SVG and MathML is a comment, <noscript> is
// markup. `pageUrl` is the page's absolute address, what relative links are resolved against
// unless a <base> says otherwise. <noindex> is Yandex's own element: what stands between its
// start and end tags, in the order they come in the source, is in it, however the tree builder
// nests them or drops the end tags. The parser may take time far beyond the page's size and
// cannot be stopped: the live check calls this in a process of its own (live/PageReader.h).
// What is inside <template> is no part of the page: its links, <base>, canonical and robots
// directives do not count.
//
// The parser has no way to fail when its memory runs out: then `outOfMemory` is called, which
// must not return (the reader program exits with its out-of-memory status); without one, or
// should it return, the process aborts. Memory that runs out outside the parser throws
// std::bad_alloc.
using OutOfParseMemory = void (*)();
PageReading readPage(std::string_view html, std::string_view pageUrl,
                     OutOfParseMemory outOfMemory = nullptr);

// The same reading with its addresses as written: each link's href, the canonical and the
// <base> as the page has them, no link resolved. What the reader program tells back; it needs
// no address parser.
PageReading readRawPage(std::string_view html, OutOfParseMemory outOfMemory = nullptr);

// A raw reading's addresses resolved against the page's address and its <base>, each
// distinct href once: the reading readPage gives.
void resolveReading(PageReading& reading, std::string_view pageUrl);

}  // namespace veldorik
