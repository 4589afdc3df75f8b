/*
 * Works out a page's type from its Content-Type header and its first bytes. computedPageType takes
 * the declared essence from mimeEssence and either lets it stand or goes to the signature tests:
 * unknownType for a type that is missing or unknown, and a single family of signatures for a
 * declared image, audio or video. The signature functions give nullopt for bytes they do not know,
 * which lets the caller try the next family or keep the declared type. Nothing is kept between
 * calls.
 */
#include "live/ContentType.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "base/Ascii.h"

namespace veldorik {
namespace {

// How much of a page its type is told by.
constexpr std::size_t kResourceHeader = 1445;

bool httpWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The characters HTTP allows in a token. The slash is not among them, which is how parseEssence
// refuses a second one.
bool tokenByte(char c) {
    return asciiAlnum(c) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && httpWhitespace(s.front())) s.remove_prefix(1);
    while (!s.empty() && httpWhitespace(s.back())) s.remove_suffix(1);
    return s;
}

// The essence of one MIME type ("Text/HTML; charset=utf-8" -> "text/html"); nullopt when it is
// none.
std::optional<std::string> parseEssence(std::string_view value) {
    // Trimmed again after the cut, since white space may stand before the semicolon. "Text/HTML ;
    // charset=utf-8" is cut to "Text/HTML", its slash at 4 has text on both sides, and "text/html"
    // comes back. A value with an empty half, such as "text/", is none.
    std::string_view s = trimmed(value);
    s = trimmed(s.substr(0, s.find(';')));
    const std::size_t slash = s.find('/');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == s.size()) return std::nullopt;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (i != slash && !tokenByte(s[i])) return std::nullopt;
    return lowerAscii(s);
}

// A pattern of the standard's tables: its bytes, and whether a letter matches in either case.
bool matchesAt(std::string_view bytes, std::size_t at, std::string_view pattern,
               bool anyCase = false) {
    // The first test keeps the subtraction in the second from wrapping round when `at` lies past
    // the end. Bytes too short for the pattern do not match.
    if (bytes.size() < at || bytes.size() - at < pattern.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char have = anyCase ? asciiLower(bytes[at + i]) : bytes[at + i];
        if (have != (anyCase ? asciiLower(pattern[i]) : pattern[i])) return false;
    }
    return true;
}

bool startsWith(std::string_view bytes, std::string_view pattern) {
    return matchesAt(bytes, 0, pattern);
}

// "<!DOCTYPE HTML", "<HTML", ... followed by a space or ">", after white space: text/html.
std::optional<std::string> scriptableType(std::string_view bytes) {
    static constexpr std::array<std::string_view, 17> kHtml = {"<!DOCTYPE HTML",
                                                               "<HTML",
                                                               "<HEAD",
                                                               "<SCRIPT",
                                                               "<IFRAME",
                                                               "<H1",
                                                               "<DIV",
                                                               "<FONT",
                                                               "<TABLE",
                                                               "<A",
                                                               "<STYLE",
                                                               "<TITLE",
                                                               "<B",
                                                               "<BODY",
                                                               "<BR",
                                                               "<P",
                                                               "<!--"};
    std::size_t at = 0;
    while (at < bytes.size() && (httpWhitespace(bytes[at]) || bytes[at] == '\f')) ++at;
    // The byte after the tag decides: "<a>" matches "<A", while "<abbr>" does not, as a 'b'
    // follows. It also keeps "<B" from taking "<BODY", so the order of the list is free. A tag
    // that ends the bytes does not count.
    for (const std::string_view tag : kHtml) {
        const std::size_t end = at + tag.size();
        if (matchesAt(bytes, at, tag, true) && end < bytes.size() &&
            (bytes[end] == ' ' || bytes[end] == '>'))
            return "text/html";
    }
    // Matched in this case only, and with no test of the byte that follows.
    if (matchesAt(bytes, at, "<?xml")) return "text/xml";
    return std::nullopt;
}

std::optional<std::string> imageType(std::string_view b) {
    using namespace std::string_view_literals;
    // The sv suffix keeps the zero bytes. As a plain C string this pattern would end at its first
    // zero, be empty, and match every page.
    if (startsWith(b, "\0\0\1\0"sv) || startsWith(b, "\0\0\2\0"sv)) return "image/x-icon";
    if (startsWith(b, "BM")) return "image/bmp";
    if (startsWith(b, "GIF87a") || startsWith(b, "GIF89a")) return "image/gif";
    // Bytes 4 to 7 of a RIFF file are its size, so the format's name is looked for at 8.
    if (startsWith(b, "RIFF") && matchesAt(b, 8, "WEBPVP")) return "image/webp";
    if (startsWith(b, "\x89PNG\r\n\x1A\n")) return "image/png";
    if (startsWith(b, "\xFF\xD8\xFF")) return "image/jpeg";
    return std::nullopt;
}

// An ISO media file whose brands name MP4.
bool mp4(std::string_view b) {
    // Twelve bytes hold the box's size, "ftyp" and the first brand.
    if (b.size() < 12) return false;
    std::uint32_t boxSize = 0;
    // The size is big-endian: 00 00 00 18 gives 24.
    for (int i = 0; i < 4; ++i) boxSize = boxSize << 8 | static_cast<unsigned char>(b[i]);
    // The whole box has to lie within the bytes given, so a box longer than the part of the page
    // read here is not recognised.
    if (b.size() < boxSize || boxSize % 4 != 0 || !matchesAt(b, 4, "ftyp")) return false;
    if (matchesAt(b, 8, "mp4")) return true;
    // Further brands follow in fours from 16; bytes 12 to 15 are a version number and are passed
    // over. With a box of 24 bytes the brands at 16 and 20 are tried. Three letters are compared,
    // so "mp41" and "mp42" both match.
    for (std::size_t at = 16; at < boxSize; at += 4)
        if (matchesAt(b, at, "mp4")) return true;
    return false;
}

std::optional<std::string> audioOrVideoType(std::string_view b) {
    using namespace std::string_view_literals;
    if (startsWith(b, "FORM") && matchesAt(b, 8, "AIFF")) return "audio/aiff";
    if (startsWith(b, "ID3")) return "audio/mpeg";
    if (startsWith(b, "OggS\0"sv)) return "application/ogg";
    if (startsWith(b, "MThd\0\0\0\6"sv)) return "audio/midi";
    if (startsWith(b, "RIFF") && matchesAt(b, 8, "AVI ")) return "video/avi";
    if (startsWith(b, "RIFF") && matchesAt(b, 8, "WAVE")) return "audio/wave";
    if (mp4(b)) return "video/mp4";
    return std::nullopt;
}

std::optional<std::string> archiveType(std::string_view b) {
    using namespace std::string_view_literals;
    if (startsWith(b, "\x1F\x8B\x08")) return "application/x-gzip";
    if (startsWith(b, "PK\3\4")) return "application/zip";
    if (startsWith(b, "Rar \x1A\x07\0"sv)) return "application/x-rar-compressed";
    return std::nullopt;
}

bool binaryByte(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    // Below 0x20, tab, line feed, form feed, carriage return and escape pass as text. Bytes from
    // 0x80 up pass too, since text in many encodings has them.
    return c <= 0x08 || c == 0x0B || (c >= 0x0E && c <= 0x1A) || (c >= 0x1C && c <= 0x1F);
}

bool byteOrderMark(std::string_view b) {
    return startsWith(b, "\xFE\xFF") || startsWith(b, "\xFF\xFE") || startsWith(b, "\xEF\xBB\xBF");
}

bool hasBinaryBytes(std::string_view b) {
    for (const char c : b)
        if (binaryByte(c)) return true;
    return false;
}

// The rules for identifying an unknown MIME type.
std::string unknownType(std::string_view b, bool sniffScriptable) {
    if (sniffScriptable)
        if (auto type = scriptableType(b)) return *type;
    if (startsWith(b, "%PDF-")) return "application/pdf";
    if (startsWith(b, "%!PS-Adobe-")) return "application/postscript";
    // Asked before the search for binary bytes, because UTF-16 text is full of zero bytes: FF FE
    // 41 00 is the letter A.
    if (byteOrderMark(b)) return "text/plain";
    for (auto* matcher : {&imageType, &audioOrVideoType, &archiveType})
        if (auto type = matcher(b)) return *type;
    return hasBinaryBytes(b) ? "application/octet-stream" : "text/plain";
}

// A Content-Type that servers send by default whatever the file: such a "text/plain" may be
// anything.
bool defaultTextPlain(std::string_view header) {
    // The whole header is compared, letter for letter. "text/plain;charset=utf-8" is not in the
    // list, so that type stands whatever the bytes are.
    for (const std::string_view value :
         {"text/plain", "text/plain; charset=ISO-8859-1", "text/plain; charset=iso-8859-1",
          "text/plain; charset=UTF-8"})
        if (header == value) return true;
    return false;
}

}  // namespace

std::optional<std::string> mimeEssence(std::string_view contentType) {
    std::optional<std::string> found;
    const auto take = [&](std::string_view value) {
        if (auto essence = parseEssence(value); essence && *essence != "*/*")
            found = std::move(essence);
    };
    // Split at the commas outside quoted parameters.
    bool quoted = false;
    std::size_t from = 0;
    for (std::size_t i = 0; i < contentType.size(); ++i) {
        if (contentType[i] == '"') {
            quoted = !quoted;
        } else if (contentType[i] == '\\' && quoted) {
            // Steps over the character after the backslash, so that an escaped quote does not end
            // the quoted part.
            ++i;  // a quoted character
        } else if (contentType[i] == ',' && !quoted) {
            take(contentType.substr(from, i - from));
            from = i + 1;
        }
    }
    // The last value has no comma after it. After a closing comma it is empty, parses to nothing,
    // and leaves the earlier find in place.
    take(contentType.substr(std::min(from, contentType.size())));
    return found;
}

std::string computedPageType(const std::optional<std::string>& contentType, std::string_view body,
                             bool noSniff) {
    const std::string_view head = body.substr(0, kResourceHeader);
    const std::optional<std::string> supplied =
        contentType ? mimeEssence(*contentType) : std::nullopt;
    // noSniff does not stop the bytes from being read here; it only keeps the answer from being
    // HTML or XML.
    if (!supplied || *supplied == "unknown/unknown" || *supplied == "application/unknown")
        return unknownType(head, !noSniff);
    if (noSniff) return *supplied;
    // A supplied type means there was a header, so contentType may be dereferenced.
    if (defaultTextPlain(*contentType)) {
        if (byteOrderMark(head) || !hasBinaryBytes(head)) return "text/plain";
        // Never taken for HTML or XML, but any other signature counts: a PNG sent as "text/plain"
        // has the byte 1A in its signature, gets here, and becomes image/png.
        return unknownType(head, false);
    }
    // Before the image test, so that image/svg+xml stands as declared.
    if (supplied->ends_with("+xml") || *supplied == "text/xml" || *supplied == "application/xml")
        return *supplied;
    // An image whose bytes show no known signature falls through and keeps its declared type.
    if (supplied->starts_with("image/"))
        if (auto type = imageType(head)) return *type;
    if (supplied->starts_with("audio/") || supplied->starts_with("video/") ||
        *supplied == "application/ogg")
        if (auto type = audioOrVideoType(head)) return *type;
    return *supplied;
}

// Compared as written, so the type must be in lower case and without parameters, as
// computedPageType gives it for these two.
bool holdsLinks(std::string_view type) {
    return type == "text/html" || type == "application/xhtml+xml";
}

}  // namespace veldorik
