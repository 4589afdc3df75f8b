#include "live/PageReading.h"

#include <gumbo.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include "base/Ascii.h"
#include "live/BotWalls.h"
#include "live/Charset.h"
#include "live/InlineStyle.h"
#include "live/Words.h"

namespace veldorik {
namespace {

std::optional<std::string_view> attribute(const GumboElement& element, const char* name) {
    const GumboAttribute* a = gumbo_get_attribute(&element.attributes, name);
    if (!a || !a->value) return std::nullopt;
    return std::string_view(a->value);
}

// Splits at commas (directives) or at white space and commas (rel tokens, as search engines
// read "nofollow,noopener"), in lower case, empty ones left out.
std::vector<std::string> tokens(std::string_view list, std::string_view separators) {
    std::vector<std::string> out;
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = std::min(list.find_first_of(separators, at), list.size());
        std::string token = collapseSpaces(list.substr(at, end - at));
        if (!token.empty()) out.push_back(lowerAscii(token));
        at = end + 1;
    }
    return out;
}

constexpr std::string_view kRelSeparators = " \t\r\n\f,";

bool tagEnds(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == '/' || c == '>';
}

// Whether the source at `at` is a tag `prefix` ("<noindex" or "</noindex") followed by what
// ends a tag name, in any case.
bool tagAt(std::string_view source, std::size_t at, std::string_view prefix) {
    if (source.size() - at <= prefix.size()) return false;
    return equalsNoCase(source.substr(at, prefix.size()), prefix) &&
           tagEnds(source[at + prefix.size()]);
}

// Elements whose content the tokenizer reads as text, not markup, and no one sees as text of
// the page: what is in them is neither a link nor a link's text.
bool hidesText(GumboTag tag) {
    switch (tag) {
        case GUMBO_TAG_SCRIPT:
        case GUMBO_TAG_STYLE:
        case GUMBO_TAG_TITLE:
        case GUMBO_TAG_IFRAME:
        case GUMBO_TAG_NOEMBED:
        case GUMBO_TAG_NOFRAMES:
            return true;
        default:
            return false;
    }
}

// Elements whose content is text to the tokenizer (raw text, RCDATA, script data, plaintext):
// a tag written in it is no tag.
bool holdsRawText(GumboTag tag) {
    return hidesText(tag) || tag == GUMBO_TAG_TEXTAREA || tag == GUMBO_TAG_XMP ||
           tag == GUMBO_TAG_PLAINTEXT;
}

// Whether an element is shown as far as its own and its ancestors' style attributes and hidden
// attributes tell: display none (by style="display:none", or by the hidden attribute unless the
// same element's style sets another display) on it or an ancestor; visibility hidden as its
// nearest style that sets visibility says.
struct Shown {
    bool displayNone = false;
    bool invisible = false;
};

Shown shownAs(const GumboElement& e, const Shown& parent) {
    const std::optional<std::string_view> style = attribute(e, "style");
    const InlineStyle own = style ? readInlineStyle(*style) : InlineStyle{};
    const bool hiddenAttribute =
        e.tag_namespace == GUMBO_NAMESPACE_HTML && attribute(e, "hidden").has_value();
    Shown out = parent;
    if (own.displayNone.value_or(hiddenAttribute)) out.displayNone = true;
    if (own.visibilityHidden) out.invisible = *own.visibilityHidden;
    return out;
}

// One thing of the source that bears on <noindex>, at its byte offset.
struct Mark {
    std::size_t offset;
    enum Kind { TagStart, TagEnd, CommentStart, CommentEnd, Link } kind;
    std::size_t link = 0;  // the index in reading.links, for a Link
};

struct Reader {
    std::string_view source;
    PageReading reading;
    std::vector<std::string> rawHrefs;          // of reading.links, resolved once <base> is known
    std::vector<std::string> rawTexts;          // of reading.links, collapsed at the end
    std::map<std::size_t, std::size_t> linkAt;  // a link's start tag offset -> its index
    std::optional<std::string> base;
    std::optional<std::string> rawCanonical;
    bool refreshRead = false;  // a refresh was read: later ones do not count
    WallSigns walls;
    std::vector<Mark> marks;
    // The source spans that hold no tag: comments, the content of raw text elements and the
    // start tags themselves (whose attribute values may say anything).
    std::vector<std::pair<std::size_t, std::size_t>> notTags;

    std::size_t offsetOf(const char* p) const {
        return static_cast<std::size_t>(p - source.data());
    }
    bool inSource(const GumboStringPiece& p) const {
        return p.data && p.data >= source.data() &&
               p.data + p.length <= source.data() + source.size();
    }

    std::optional<std::size_t> startLink(const GumboElement& e, bool area, const Shown& shown) {
        const std::optional<std::string_view> href = attribute(e, "href");
        if (!href) return std::nullopt;
        PageLink link;
        link.hiddenInSource = shown.displayNone || shown.invisible;
        link.rel = tokens(attribute(e, "rel").value_or(""), kRelSeparators);
        reading.links.push_back(std::move(link));
        rawHrefs.emplace_back(*href);
        // An image map's area has no content; its alt is what it says.
        rawTexts.emplace_back(area ? attribute(e, "alt").value_or("") : "");
        const std::size_t index = reading.links.size() - 1;
        marks.push_back({e.start_pos.offset, Mark::Link, index});
        linkAt.emplace(e.start_pos.offset, index);
        return index;
    }

    // The encoding a <meta> names: found by the bytes before any tree is built, in <template>
    // too.
    void metaCharset(const GumboElement& e) {
        if (const auto charset = attribute(e, "charset"); charset && !reading.metaCharset) {
            const std::string name = collapseSpaces(*charset);
            if (!name.empty()) reading.metaCharset = name;
        }
        const std::string httpEquiv = lowerAscii(attribute(e, "http-equiv").value_or(""));
        if (httpEquiv == "content-type" && !reading.metaCharset)
            reading.metaCharset = charsetParameter(attribute(e, "content").value_or(""));
    }

    void meta(const GumboElement& e) {
        metaCharset(e);
        const std::string content(attribute(e, "content").value_or(""));
        const std::string name = lowerAscii(collapseSpaces(attribute(e, "name").value_or("")));
        if (name == "robots" || name == "yandex")
            for (std::string& d : tokens(content, ",")) reading.robots.push_back(std::move(d));
        const auto httpEquiv = attribute(e, "http-equiv");
        if (!refreshRead && httpEquiv && equalsNoCase(*httpEquiv, "refresh") &&
            attribute(e, "content"))
            if (std::optional<PageRefresh> refresh = parseRefresh(content)) {
                refreshRead = true;
                if (!refresh->url.empty()) reading.refresh = std::move(refresh);
            }
    }

    // What of an element may be a wall's mark: its class and id, a script's address.
    void wallSigns(const GumboElement& e) {
        if (const auto classes = attribute(e, "class")) walls.tokens(*classes);
        if (const auto id = attribute(e, "id")) walls.tokens(*id);
        if (const auto src = attribute(e, "src"); src && e.tag == GUMBO_TAG_SCRIPT)
            walls.script(*src);
    }

    // The text of a <title> or an inline <script> of the page, for the walls' marks.
    void wallText(const GumboNode& node) {
        if (!node.parent || node.parent->type != GUMBO_NODE_ELEMENT || !node.v.text.text) return;
        const GumboElement& parent = node.parent->v.element;
        if (parent.tag_namespace != GUMBO_NAMESPACE_HTML) return;
        if (parent.tag == GUMBO_TAG_TITLE)
            walls.title(node.v.text.text);
        else if (parent.tag == GUMBO_TAG_SCRIPT)
            walls.scriptText(node.v.text.text);
    }

    void comment(const GumboText& c) {
        const std::string said = lowerAscii(collapseSpaces(c.text ? c.text : ""));
        if (said == "noindex")
            marks.push_back({c.start_pos.offset, Mark::CommentStart});
        else if (said == "/noindex")
            marks.push_back({c.start_pos.offset, Mark::CommentEnd});
        if (inSource(c.original_text))
            notTags.emplace_back(offsetOf(c.original_text.data),
                                 offsetOf(c.original_text.data) + c.original_text.length);
    }

    // A node of the tree still to read: `link` is the link whose text is being read, `hidden`
    // whether the node is in an element whose text no one sees, `inert` whether it is in a
    // <template>, whose content is no part of the page until a script puts it there: no link,
    // <base>, canonical or robots directive of it counts.
    struct Visit {
        const GumboNode* node;
        std::optional<std::size_t> link;
        bool hidden;
        bool inert = false;
        Shown shown = {};
    };
    std::vector<Visit> toVisit;  // a stack, not recursion: a page may nest elements deep

    void walk(const GumboNode& document) {
        toVisit.push_back({&document, std::nullopt, false});
        while (!toVisit.empty()) {
            const Visit v = toVisit.back();
            toVisit.pop_back();
            visit(v);
        }
    }

    void visit(const Visit& v) {
        const GumboNode& node = *v.node;
        const std::optional<std::size_t> link = v.link;
        const bool hidden = v.hidden;
        switch (node.type) {
            case GUMBO_NODE_DOCUMENT:
                children(node.v.document.children, link, hidden, false, v.shown);
                return;
            case GUMBO_NODE_COMMENT:
                comment(node.v.text);
                return;
            case GUMBO_NODE_TEXT:
            case GUMBO_NODE_WHITESPACE:
            case GUMBO_NODE_CDATA: {
                const GumboText& t = node.v.text;
                const bool raw = node.type == GUMBO_NODE_CDATA ||
                                 (node.parent && node.parent->type == GUMBO_NODE_ELEMENT &&
                                  holdsRawText(node.parent->v.element.tag));
                if (raw && inSource(t.original_text))
                    notTags.emplace_back(offsetOf(t.original_text.data),
                                         offsetOf(t.original_text.data) + t.original_text.length);
                if (link && !hidden && t.text) rawTexts[*link].append(t.text);
                if (!v.inert) wallText(node);
                return;
            }
            case GUMBO_NODE_ELEMENT:
            case GUMBO_NODE_TEMPLATE:
                element(node, link, hidden, v.inert || node.type == GUMBO_NODE_TEMPLATE, v.shown);
                return;
        }
    }

    // Queued so that they are read first to last.
    void children(const GumboVector& nodes, std::optional<std::size_t> link, bool hidden,
                  bool inert, const Shown& shown) {
        for (unsigned i = nodes.length; i > 0; --i)
            toVisit.push_back(
                {static_cast<const GumboNode*>(nodes.data[i - 1]), link, hidden, inert, shown});
    }

    // `inert`: the element is a <template> or in one (see Visit).
    void element(const GumboNode& node, std::optional<std::size_t> link, bool hidden, bool inert,
                 const Shown& parentShown) {
        const GumboElement& e = node.v.element;
        const Shown shown = shownAs(e, parentShown);
        const bool fromSource = inSource(e.original_tag);
        const bool copy = (node.parse_flags & (GUMBO_INSERTION_RECONSTRUCTED_FORMATTING_ELEMENT |
                                               GUMBO_INSERTION_ADOPTION_AGENCY_CLONED)) != 0;
        if (fromSource && !copy) {
            const std::size_t at = offsetOf(e.original_tag.data);
            notTags.emplace_back(at, at + e.original_tag.length);
            if (tagAt(source, at, "<noindex")) marks.push_back({at, Mark::TagStart});
        }
        if (inert) {
            if (e.tag == GUMBO_TAG_META) metaCharset(e);
            children(e.children, link, true, true, shown);
            return;
        }
        wallSigns(e);
        switch (e.tag) {
            case GUMBO_TAG_A:
                // A copy the tree builder makes of a link still open (its text goes on in
                // another element) is the same link of the source.
                if (copy) {
                    if (const auto found = linkAt.find(e.start_pos.offset); found != linkAt.end())
                        link = found->second;
                } else if (const auto started = startLink(e, false, shown)) {
                    link = started;
                }
                break;
            case GUMBO_TAG_AREA:
                if (!copy) startLink(e, true, shown);
                break;
            case GUMBO_TAG_IMG:
                if (const auto alt = attribute(e, "alt"); alt && link && !hidden)
                    rawTexts[*link].append(" ").append(*alt).append(" ");
                break;
            case GUMBO_TAG_BR:
                if (link && !hidden) rawTexts[*link].append(" ");
                break;
            case GUMBO_TAG_BASE:
                if (const auto href = attribute(e, "href"); href && !base)
                    base = std::string(*href);
                break;
            case GUMBO_TAG_META:
                meta(e);
                break;
            case GUMBO_TAG_LINK: {
                const auto rel = tokens(attribute(e, "rel").value_or(""), kRelSeparators);
                const auto href = attribute(e, "href");
                if (href && !rawCanonical &&
                    std::find(rel.begin(), rel.end(), "canonical") != rel.end())
                    rawCanonical = std::string(*href);
                break;
            }
            default:
                break;
        }
        children(e.children, link, hidden || hidesText(e.tag), false, shown);
    }

    // The end tags </noindex> of the source: wherever the tokenizer read one, whether the tree
    // builder kept it as some element's end or dropped it. Everything but comments, raw text
    // and start tags is searched.
    void noindexEndTags() {
        std::sort(notTags.begin(), notTags.end());
        std::size_t at = 0;
        auto scan = [&](std::size_t from, std::size_t to) {
            for (std::size_t p = source.find("</", from); p != std::string_view::npos && p < to;
                 p = source.find("</", p + 2))
                if (tagAt(source, p, "</noindex")) marks.push_back({p, Mark::TagEnd});
        };
        for (const auto& [from, to] : notTags) {
            if (from > at) scan(at, from);
            at = std::max(at, to);
        }
        scan(at, source.size());
    }

    // <noindex> in the order of the source: a link is in it when more start marks than end
    // marks of one form come before it.
    void decideNoindex() {
        std::stable_sort(marks.begin(), marks.end(),
                         [](const Mark& a, const Mark& b) { return a.offset < b.offset; });
        int tags = 0;
        int comments = 0;
        for (const Mark& m : marks) {
            switch (m.kind) {
                case Mark::TagStart:
                    ++tags;
                    break;
                case Mark::TagEnd:
                    tags -= tags > 0;
                    break;
                case Mark::CommentStart:
                    ++comments;
                    break;
                case Mark::CommentEnd:
                    comments -= comments > 0;
                    break;
                case Mark::Link:
                    reading.links[m.link].inNoindex = tags > 0 || comments > 0;
                    break;
            }
        }
    }

    void finish() {
        noindexEndTags();
        decideNoindex();
        for (std::size_t i = 0; i < reading.links.size(); ++i) {
            reading.links[i].text = collapseSpaces(rawTexts[i]);
            reading.links[i].href = std::move(rawHrefs[i]);
        }
        reading.canonical = std::move(rawCanonical);
        reading.base = std::move(base);
        reading.wallMarks = walls.marks();
    }
};

// The parser's memory for one page: its many small blocks taken one after another from a few
// slabs, each twice the one before, and given back all at once with them, not one by one (malloc
// and free were an eighth of the parser's time). Past the last slab, blocks come from malloc
// and go back to free, so a page that makes the parser work long needs no more memory than it
// would without the slabs.
class ParseMemory {
public:
    explicit ParseMemory(OutOfParseMemory outOfMemory) : m_outOfMemory(outOfMemory) {}
    ~ParseMemory() {
        for (const Slab& slab : m_slabs) std::free(slab.begin);
    }
    ParseMemory(const ParseMemory&) = delete;
    ParseMemory& operator=(const ParseMemory&) = delete;

    static void* allocate(void* self, std::size_t size) {
        return static_cast<ParseMemory*>(self)->take(size);
    }
    static void deallocate(void* self, void* block) {
        static_cast<ParseMemory*>(self)->give(block);
    }

    // Whether a block from malloc is still held: the tree must then be freed block by block.
    bool holdsOwnBlocks() const { return m_ownBlocks > 0; }

private:
    struct Slab {
        char* begin;
        std::size_t size;
    };
    static constexpr std::size_t kFirstSlab = std::size_t{1} << 20;
    static constexpr std::size_t kSlabs = 7;  // 127 MiB together
    static constexpr std::size_t kAlign = alignof(std::max_align_t);

    void* take(std::size_t size) {
        size = (size + kAlign - 1) & ~(kAlign - 1);
        if (size > m_left) {
            const std::size_t next = kFirstSlab << m_slabs.size();
            char* slab = m_slabs.size() < kSlabs && size <= next / 4
                             ? static_cast<char*>(std::malloc(next))
                             : nullptr;
            if (!slab) {
                void* own = std::malloc(size);
                // The parser takes every block as given: it has no way to go on without one.
                if (!own) outOfMemory();
                ++m_ownBlocks;
                return own;
            }
            m_slabs.push_back({slab, next});
            m_at = slab;
            m_left = next;
        }
        void* block = m_at;
        m_at += size;
        m_left -= size;
        return block;
    }

    void give(void* block) {
        const auto* p = static_cast<const char*>(block);
        for (const Slab& slab : m_slabs)
            if (p >= slab.begin && p < slab.begin + slab.size) return;
        if (block) --m_ownBlocks;
        std::free(block);
    }

    [[noreturn]] void outOfMemory() const {
        if (m_outOfMemory) m_outOfMemory();
        std::abort();
    }

    OutOfParseMemory m_outOfMemory;
    std::vector<Slab> m_slabs;
    char* m_at = nullptr;
    std::size_t m_left = 0;
    std::size_t m_ownBlocks = 0;
};

}  // namespace

PageReading readRawPage(std::string_view html, OutOfParseMemory outOfMemory) {
    Reader reader;
    reader.source = html;
    ParseMemory memory(outOfMemory);
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;  // the errors are not read: no need to keep them
    options.allocator = &ParseMemory::allocate;
    options.deallocator = &ParseMemory::deallocate;
    options.userdata = &memory;
    // The tree goes with the slabs; block by block only when some of it came from malloc.
    const auto freeTree = [&](GumboOutput* tree) {
        if (memory.holdsOwnBlocks()) gumbo_destroy_output(&options, tree);
    };
    const std::unique_ptr<GumboOutput, decltype(freeTree)> output(
        gumbo_parse_with_options(&options, html.data(), html.size()), freeTree);
    if (!output) throw std::bad_alloc();
    reader.walk(*output->document);
    reader.finish();
    return std::move(reader.reading);
}

}  // namespace veldorik
