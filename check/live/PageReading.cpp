#include "live/PageReading.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlerror.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

#include "base/Ascii.h"
#include "live/Charset.h"
#include "live/Url.h"
#include "live/Words.h"

namespace veldorik {
namespace {

std::string_view text(const xmlChar* s) {
    return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view();
}

std::optional<std::string_view> attribute(const xmlChar** atts, std::string_view name) {
    for (const xmlChar** a = atts; a && a[0]; a += 2)
        if (text(a[0]) == name) return text(a[1]);
    return std::nullopt;
}

// Splits at commas (directives) or at white space (rel tokens), in lower case, empty ones left
// out.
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

struct Reader {
    htmlParserCtxtPtr ctxt = nullptr;
    PageReading reading;
    std::vector<std::string> rawHrefs;  // of reading.links, resolved once <base> is known
    std::optional<std::string> base;
    std::optional<std::string> rawCanonical;
    std::optional<std::size_t> openLink;  // the <a> whose text is being read
    std::string linkText;
    int noindexTags = 0;   // <noindex> start tags not yet ended in the source
    int noindexComments = 0;

    bool inNoindex() const { return noindexTags > 0 || noindexComments > 0; }

    void addText(std::string_view s) {
        if (openLink) linkText.append(s);
    }

    void closeLink() {
        if (!openLink) return;
        PageLink& link = reading.links[*openLink];
        link.text = collapseSpaces(link.text + linkText);
        linkText.clear();
        openLink.reset();
    }

    void startLink(const xmlChar** atts, bool area) {
        const std::optional<std::string_view> href = attribute(atts, "href");
        if (!href) return;
        closeLink();
        PageLink link;
        link.rel = tokens(attribute(atts, "rel").value_or(""), " \t\r\n\f");
        link.inNoindex = inNoindex();
        // An image map's area has no content; its alt is what it says.
        if (area) link.text = collapseSpaces(attribute(atts, "alt").value_or(""));
        reading.links.push_back(std::move(link));
        rawHrefs.emplace_back(*href);
        if (!area) openLink = reading.links.size() - 1;
    }

    void meta(const xmlChar** atts) {
        if (const auto charset = attribute(atts, "charset"); charset && !reading.metaCharset) {
            const std::string name = collapseSpaces(*charset);
            if (!name.empty()) reading.metaCharset = name;
        }
        const std::string content(attribute(atts, "content").value_or(""));
        const std::string httpEquiv = lowerAscii(attribute(atts, "http-equiv").value_or(""));
        if (httpEquiv == "content-type" && !reading.metaCharset)
            reading.metaCharset = charsetParameter(content);
        const std::string name = lowerAscii(collapseSpaces(attribute(atts, "name").value_or("")));
        if (name == "robots" || name == "yandex")
            for (std::string& d : tokens(content, ",")) reading.robots.push_back(std::move(d));
    }

    void start(std::string_view name, const xmlChar** atts) {
        if (name == "a") {
            startLink(atts, false);
        } else if (name == "area") {
            startLink(atts, true);
        } else if (name == "img") {
            if (const auto alt = attribute(atts, "alt")) {
                addText(" ");
                addText(*alt);
                addText(" ");
            }
        } else if (name == "br") {
            addText(" ");
        } else if (name == "noindex") {
            ++noindexTags;
        } else if (name == "base") {
            if (const auto href = attribute(atts, "href"); href && !base) base = std::string(*href);
        } else if (name == "meta") {
            meta(atts);
        } else if (name == "link") {
            const auto rel = tokens(attribute(atts, "rel").value_or(""), " \t\r\n\f");
            const auto href = attribute(atts, "href");
            if (href && !rawCanonical && std::find(rel.begin(), rel.end(), "canonical") != rel.end())
                rawCanonical = std::string(*href);
        }
    }

    // Whether the tag the parser has just read is an end tag `</name ...>` of the source, rather
    // than an element the parser closes of its own accord at another tag.
    bool sourceEndTag(std::string_view name) const {
        const xmlParserInputPtr in = ctxt->input;
        if (!in || !in->base || !in->cur || in->cur <= in->base) return false;
        const std::string_view read(reinterpret_cast<const char*>(in->base),
                                    static_cast<std::size_t>(in->cur - in->base));
        const std::size_t open = read.rfind('<');
        if (open == std::string_view::npos || read.back() != '>') return false;
        std::string_view tag = read.substr(open);
        if (tag.size() < 2 + name.size() || tag[1] != '/') return false;
        tag.remove_prefix(2);
        const char after = tag.size() > name.size() ? tag[name.size()] : '>';
        return lowerAscii(tag.substr(0, name.size())) == name &&
               (after == '>' || after == ' ' || after == '\t' || after == '\r' || after == '\n' ||
                after == '\f' || after == '/');
    }

    void end(std::string_view name) {
        if (name == "a") {
            closeLink();
        } else if (name == "noindex") {
            if (sourceEndTag(name) && noindexTags > 0) --noindexTags;
        }
    }

    void comment(std::string_view body) {
        const std::string said = lowerAscii(collapseSpaces(body));
        if (said == "noindex") ++noindexComments;
        else if (said == "/noindex" && noindexComments > 0) --noindexComments;
    }

    // An end tag that closes no open element: the parser drops it with an error, but in the
    // source it still ends a <noindex>.
    void error(const xmlError& e) {
        if (e.code == XML_ERR_TAG_NAME_MISMATCH && e.str1 &&
            lowerAscii(text(reinterpret_cast<const xmlChar*>(e.str1))) == "noindex" &&
            sourceEndTag("noindex") && noindexTags > 0)
            --noindexTags;
    }

    void finish(std::string_view pageUrl) {
        closeLink();
        std::string baseUrl(pageUrl);
        if (base)
            if (const auto resolved = resolveUrl(pageUrl, *base)) baseUrl = resolved->text;
        const UrlResolver resolver(baseUrl);
        for (std::size_t i = 0; i < reading.links.size(); ++i) {
            PageLink& link = reading.links[i];
            if (std::optional<std::string> resolved = resolver.resolve(rawHrefs[i])) {
                link.href = std::move(*resolved);
                link.resolved = true;
            } else {
                link.href = collapseSpaces(rawHrefs[i]);
            }
        }
        if (rawCanonical) reading.canonical = resolver.resolve(*rawCanonical);
    }
};

Reader& readerOf(void* ctx) {
    return *static_cast<Reader*>(static_cast<htmlParserCtxtPtr>(ctx)->_private);
}

htmlSAXHandler saxHandler() {
    htmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;  // so that libxml2 reports errors through serror
    sax.startElement = [](void* ctx, const xmlChar* name, const xmlChar** atts) {
        readerOf(ctx).start(text(name), atts);
    };
    sax.endElement = [](void* ctx, const xmlChar* name) { readerOf(ctx).end(text(name)); };
    sax.characters = [](void* ctx, const xmlChar* ch, int len) {
        readerOf(ctx).addText(
            std::string_view(reinterpret_cast<const char*>(ch), static_cast<std::size_t>(len)));
    };
    sax.ignorableWhitespace = sax.characters;
    // Scripts and styles are not text anyone sees.
    sax.cdataBlock = [](void*, const xmlChar*, int) {};
    sax.comment = [](void* ctx, const xmlChar* value) { readerOf(ctx).comment(text(value)); };
    sax.serror = [](void* ctx, xmlErrorPtr error) {
        if (error) readerOf(ctx).error(*error);
    };
    return sax;
}

struct ContextDeleter {
    void operator()(htmlParserCtxtPtr ctxt) const { htmlFreeParserCtxt(ctxt); }
};

}  // namespace

PageReading readPage(std::string_view html, std::string_view pageUrl) {
    Reader reader;
    // libxml2 reads a NUL byte as the end of the input.
    std::string input(html);
    std::replace(input.begin(), input.end(), '\0', ' ');
    if (input.size() > static_cast<std::size_t>(INT_MAX)) input.resize(INT_MAX);
    if (input.empty()) input.push_back(' ');  // libxml2 makes no parser for nothing at all
    static const htmlSAXHandler sax = saxHandler();
    const std::unique_ptr<htmlParserCtxt, ContextDeleter> ctxt(
        htmlCreateMemoryParserCtxt(input.data(), static_cast<int>(input.size())));
    if (!ctxt) throw std::bad_alloc();
    std::memcpy(ctxt->sax, &sax, sizeof sax);
    ctxt->_private = &reader;
    reader.ctxt = ctxt.get();
    // The text comes in UTF-8 already: a <meta charset> must not switch the parser to another.
    xmlSwitchEncoding(ctxt.get(), XML_CHAR_ENCODING_UTF8);
    htmlCtxtUseOptions(ctxt.get(), HTML_PARSE_RECOVER | HTML_PARSE_NONET |
                                       HTML_PARSE_IGNORE_ENC);
    htmlParseDocument(ctxt.get());
    reader.finish(pageUrl);
    return std::move(reader.reading);
}

}  // namespace veldorik
