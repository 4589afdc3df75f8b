/*
 * Reads from a style attribute whether it sets display to none and visibility to hidden. Tokenizer
 * cuts the text into tokens, declarations() groups them at the semicolons, declaration() splits
 * each group into a name, a value and its importance, and readInlineStyle() folds the results, in
 * the order written, into two optional answers. Names and identifiers are unescaped and lowered in
 * the tokenizer, so everything after it compares plain lower-case words. Values that are not valid
 * are dropped on the way and leave an earlier declaration in force, as in CSS.
 */
#include "live/InlineStyle.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace veldorik {
namespace {

// A token of a declaration's name or value, as far as what is read here needs it.
struct Token {
    // Other covers whatever cannot be part of a keyword value, such as strings, functions, blocks
    // and digits. One of them in a value is enough to clear onlyIdents.
    enum class Kind { Ident, Whitespace, Colon, Semicolon, Delim, Other };
    Kind kind;
    std::string text;  // an identifier unescaped and in lower case; a delimiter's character
};

// Bytes from 0x80 up count as letters, so characters outside ASCII pass through names byte by byte
// without being decoded.
bool nameStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
}
bool nameChar(unsigned char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '-'; }
bool hexDigit(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Only for a byte hexDigit accepts. Setting bit 0x20 lowers a letter, so 'E' and 'e' both give 14.
std::uint32_t hexValue(unsigned char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }
bool space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// Zero, surrogates and values past U+10FFFF become U+FFFD. Capital ASCII letters are lowered here,
// so that a letter written as an escape compares like a plain one.
void appendUtf8(std::string& out, std::uint32_t cp) {
    if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + ('a' - 'A') : cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// m_at is the next byte to read, and no method leaves it past the end of the text. The methods
// that skip things take an unclosed comment, string or block to run to the end.
class Tokenizer {
public:
    explicit Tokenizer(std::string_view s) : m_s(s) {}

    // The tokens of the whole attribute; blocks and functions are kept as one Other token each
    // (their inside is no part of a name or a keyword), so a ';' in them ends nothing.
    std::vector<Token> all() {
        // Comments are skipped before the test for the end, since one may close the attribute and
        // next() needs a byte to read.
        std::vector<Token> out;
        while (skipComments(), m_at < m_s.size()) out.push_back(next());
        return out;
    }

private:
    unsigned char at(std::size_t i) const {
        // Past the end this gives 0, which is in none of the character classes, so loops that look
        // ahead stop there by themselves.
        return i < m_s.size() ? static_cast<unsigned char>(m_s[i]) : 0;
    }
    bool escapeAt(std::size_t i) const {
        // A backslash before a line feed, or as the last byte, starts no escape.
        return at(i) == '\\' && i + 1 < m_s.size() && at(i + 1) != '\n';
    }
    bool identAt(std::size_t i) const {
        if (nameStart(at(i)) || escapeAt(i)) return true;
        // "-webkit-box" and "--x" start identifiers, "-1" does not.
        return at(i) == '-' && (nameStart(at(i + 1)) || at(i + 1) == '-' || escapeAt(i + 1));
    }

    // On by `n` bytes, never past the end (an escape's backslash may be the last byte).
    void advance(std::size_t n) { m_at = std::min(m_at + n, m_s.size()); }

    void skipComments() {
        // A loop, because one comment may directly follow another.
        while (m_s.substr(m_at, 2) == "/*") {
            const std::size_t end = m_s.find("*/", m_at + 2);
            m_at = end == std::string_view::npos ? m_s.size() : end + 2;
        }
    }

    // An escape after its backslash: up to six hex digits and one white space, else the
    // character itself.
    void escape(std::string& out) {
        if (m_at >= m_s.size()) return appendUtf8(out, 0xFFFD);
        if (hexDigit(at(m_at))) {
            // In "\4e one" the digits 4 and e give 0x4E, a capital N that appendUtf8 lowers, and
            // the space after them is swallowed, so the name reads "none". Six digits at most keep
            // the number well within 32 bits.
            std::uint32_t cp = 0;
            for (int n = 0; n < 6 && hexDigit(at(m_at)); ++n, ++m_at)
                cp = cp * 16 + hexValue(at(m_at));
            // This white space only marks where the digits end. A carriage return with its line
            // feed counts as one.
            if (space(at(m_at))) m_at += (at(m_at) == '\r' && at(m_at + 1) == '\n') ? 2 : 1;
            return appendUtf8(out, cp);
        }
        // The escaped character whole: its lead byte and the continuation bytes that follow it
        // (a byte that is none ends it, as a decoder would).
        const unsigned char c = at(m_at);
        // The lead byte tells how long the character may be; the loop below takes fewer bytes when
        // the continuation bytes run out.
        const std::size_t most = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        std::size_t length = 1;
        while (length < most && (at(m_at + length) & 0xC0) == 0x80) ++length;
        if (length == 1 && c < 0x80)
            appendUtf8(out, c);
        else
            out.append(m_s.substr(m_at, length));
        m_at += length;
    }

    // Called where identAt holds, so at least one byte is taken and next() always moves on.
    std::string name() {
        std::string out;
        while (m_at < m_s.size()) {
            if (escapeAt(m_at)) {
                ++m_at;
                escape(out);
            } else if (nameChar(at(m_at))) {
                const unsigned char c = at(m_at++);
                out += static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
            } else {
                break;
            }
        }
        return out;
    }

    void skipString(char quote) {
        ++m_at;
        while (m_at < m_s.size()) {
            const char c = m_s[m_at];
            if (c == quote) {
                ++m_at;
                return;
            }
            // The line feed is left for the caller to read.
            if (c == '\n') return;  // a bad string ends at the line
            // A backslash takes the next byte with it, so an escaped quote does not close the
            // string.
            advance(c == '\\' ? 2 : 1);
        }
    }

    // A block from its opening bracket to the matching one, strings and comments inside.
    void skipBlock() {
        // The brackets still open, as the closers they wait for. A closer that is not the one
        // awaited is passed over: in "(a[)]b)" the first ')' comes while ']' is due, and the block
        // ends at the last ')'.
        std::vector<char> closers;
        do {
            skipComments();
            if (m_at >= m_s.size()) return;
            const char c = m_s[m_at];
            if (c == '"' || c == '\'') {
                skipString(c);
                // In a do loop this goes to the test at the bottom, which holds as long as the
                // opening bracket has been pushed.
                continue;
            }
            if (c == '\\') {
                advance(2);
                continue;
            }
            if (c == '(' || c == '[' || c == '{')
                closers.push_back(c == '(' ? ')' : c == '[' ? ']' : '}');
            else if (!closers.empty() && c == closers.back())
                closers.pop_back();
            ++m_at;
        } while (!closers.empty());
    }

    // url( without a quote: its address up to the closing parenthesis.
    void skipUrl() {
        while (m_at < m_s.size() && m_s[m_at] != ')') advance(m_s[m_at] == '\\' ? 2 : 1);
        // Steps over the closing parenthesis, if there is one.
        m_at = std::min(m_at + 1, m_s.size());
    }

    // Needs a byte to read and no comment at m_at, which all() sees to. Each branch moves m_at on;
    // one that did not would keep all() from ending.
    Token next() {
        const unsigned char c = at(m_at);
        if (space(c)) {
            while (space(at(m_at))) ++m_at;
            return {Token::Kind::Whitespace, ""};
        }
        if (identAt(m_at)) {
            std::string n = name();
            // Only a parenthesis directly after the name makes it a function.
            if (at(m_at) != '(') return {Token::Kind::Ident, std::move(n)};
            std::size_t after = m_at + 1;
            while (space(at(after))) ++after;
            if (n == "url" && at(after) != '"' && at(after) != '\'') {
                m_at = after;
                skipUrl();
            } else {
                skipBlock();
            }
            return {Token::Kind::Other, ""};
        }
        if (c == ':') {
            ++m_at;
            return {Token::Kind::Colon, ":"};
        }
        if (c == ';') {
            ++m_at;
            return {Token::Kind::Semicolon, ";"};
        }
        if (c == '"' || c == '\'') {
            skipString(static_cast<char>(c));
            return {Token::Kind::Other, ""};
        }
        if (c == '(' || c == '[' || c == '{') {
            skipBlock();
            return {Token::Kind::Other, ""};
        }
        // What is left goes one character at a time. "10px" gives an Other for each digit and then
        // the identifier "px", and the Others are what keep it from passing for a keyword.
        ++m_at;
        // Kept apart from Other so that declaration() can find "!important".
        if (c == '!') return {Token::Kind::Delim, "!"};
        // Numbers, hashes and the like: nothing here reads them.
        while (m_at < m_s.size() && (at(m_at) & 0xC0) == 0x80) ++m_at;
        return {Token::Kind::Other, ""};
    }

    std::string_view m_s;
    std::size_t m_at = 0;
};

struct Declaration {
    std::string name;
    std::vector<std::string> idents;  // the value's identifiers; empty when it holds anything else
    // Cleared by a value token that is no identifier. The identifiers around it are still
    // collected, so this has to be tested before idents is trusted.
    bool onlyIdents = true;
    bool important = false;
};

// A declaration's tokens after its name: white space, ':', the value, maybe "!important".
std::optional<Declaration> declaration(std::string name, std::vector<Token> rest) {
    auto isSpace = [](const Token& t) { return t.kind == Token::Kind::Whitespace; };
    std::size_t i = 0;
    while (i < rest.size() && isSpace(rest[i])) ++i;
    // A name without a colon after it, as in "color red", is no declaration.
    if (i == rest.size() || rest[i].kind != Token::Kind::Colon) return std::nullopt;
    std::vector<Token> value(rest.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest.end());
    // With the white space gone, "! important" and "!important" look the same below.
    std::erase_if(value, isSpace);
    Declaration d{std::move(name), {}, true, false};
    if (value.size() >= 2 && value[value.size() - 2].kind == Token::Kind::Delim &&
        value[value.size() - 2].text == "!" && value.back().kind == Token::Kind::Ident &&
        value.back().text == "important") {
        d.important = true;
        // Taken off the value, so that "none !important" is left with the single identifier
        // "none".
        value.resize(value.size() - 2);
    }
    for (const Token& t : value) {
        if (t.kind != Token::Kind::Ident)
            d.onlyIdents = false;
        else
            d.idents.push_back(t.text);
    }
    return d;
}

std::vector<Declaration> declarations(std::string_view style) {
    std::vector<Token> tokens = Tokenizer(style).all();
    std::vector<Declaration> out;
    for (std::size_t i = 0; i < tokens.size();) {
        // Semicolons inside strings, functions and blocks are already hidden in Other tokens, so
        // each one found here ends a declaration. The last one may go without and then ends with
        // the tokens.
        const std::size_t end = static_cast<std::size_t>(
            std::find_if(tokens.begin() + static_cast<std::ptrdiff_t>(i), tokens.end(),
                         [](const Token& t) { return t.kind == Token::Kind::Semicolon; }) -
            tokens.begin());
        std::size_t first = i;
        while (first < end && tokens[first].kind == Token::Kind::Whitespace) ++first;
        // A group that starts with anything but an identifier is dropped whole: "*display:none"
        // sets nothing.
        if (first < end && tokens[first].kind == Token::Kind::Ident) {
            std::vector<Token> rest(tokens.begin() + static_cast<std::ptrdiff_t>(first) + 1,
                                    tokens.begin() + static_cast<std::ptrdiff_t>(end));
            if (auto d = declaration(tokens[first].text, std::move(rest)))
                out.push_back(std::move(*d));
        }
        // Past the semicolon. After the last group this is one more than the number of tokens,
        // which ends the loop.
        i = end + 1;
    }
    return out;
}

// Displays that show the element in some way; "none" is left out and handled by displayValue.
// Entries are in lower case, like the tokens they are compared with.
constexpr std::array kDisplayKeywords = {"block",
                                         "inline",
                                         "run-in",
                                         "flow",
                                         "flow-root",
                                         "table",
                                         "flex",
                                         "grid",
                                         "ruby",
                                         "list-item",
                                         "contents",
                                         "inline-block",
                                         "inline-table",
                                         "inline-flex",
                                         "inline-grid",
                                         "table-row-group",
                                         "table-header-group",
                                         "table-footer-group",
                                         "table-row",
                                         "table-cell",
                                         "table-column-group",
                                         "table-column",
                                         "table-caption",
                                         "ruby-base",
                                         "ruby-text",
                                         "ruby-base-container",
                                         "ruby-text-container",
                                         "-webkit-box",
                                         "-webkit-inline-box",
                                         "math"};
// Valid for display only as the whole value, never joined with other words.
constexpr std::array kWideKeywords = {"inherit", "initial", "unset", "revert", "revert-layer"};

template <std::size_t N>
bool among(const std::array<const char*, N>& list, const std::string& word) {
    // `word` is a std::string, so == compares the letters and not the pointers.
    return std::any_of(list.begin(), list.end(), [&](const char* k) { return word == k; });
}

// What a display value says: none, another display, or nothing valid.
std::optional<bool> displayValue(const Declaration& d) {
    // True means none, false a valid display of another kind. A value with a function, such as
    // "var(--x)", and an empty one both count as not valid.
    if (!d.onlyIdents || d.idents.empty()) return std::nullopt;
    if (d.idents.size() == 1) {
        const std::string& v = d.idents[0];
        if (v == "none") return true;
        if (among(kDisplayKeywords, v) || among(kWideKeywords, v)) return false;
        return std::nullopt;
    }
    // Up to three keywords may be joined, as in "block flow list-item". The words are checked one
    // by one, not whether they go together, and "none" among them makes the value invalid.
    if (d.idents.size() > 3) return std::nullopt;
    const bool valid = std::all_of(d.idents.begin(), d.idents.end(),
                                   [](const std::string& v) { return among(kDisplayKeywords, v); });
    return valid ? std::optional<bool>(false) : std::nullopt;
}

// What a visibility value says: hidden, visible, the parent's (inherit), or nothing valid.
enum class Visibility { Hidden, Visible, Parent, Invalid };
Visibility visibilityValue(const Declaration& d) {
    if (!d.onlyIdents || d.idents.size() != 1) return Visibility::Invalid;
    const std::string& v = d.idents[0];
    if (v == "hidden" || v == "collapse") return Visibility::Hidden;
    // The initial value of visibility is visible, so "initial" means that.
    if (v == "visible" || v == "initial" || v == "revert" || v == "revert-layer")
        return Visibility::Visible;
    // Visibility is an inherited property, so "unset" acts as "inherit".
    if (v == "inherit" || v == "unset") return Visibility::Parent;
    return Visibility::Invalid;
}

}  // namespace

InlineStyle readInlineStyle(std::string_view style) {
    InlineStyle out;
    // Whether the declaration now in force for each property was marked important.
    bool displayImportant = false, visibilityImportant = false;
    for (const Declaration& d : declarations(style)) {
        if (d.name == "display") {
            const std::optional<bool> none = displayValue(d);
            // A later declaration wins, unless it is invalid or would override an important one
            // without being important itself. "display:none; display:blok" stays none, and so does
            // "display:none !important; display:block".
            if (!none || (displayImportant && !d.important)) continue;
            out.displayNone = none;
            displayImportant = d.important;
        } else if (d.name == "visibility") {
            const Visibility v = visibilityValue(d);
            if (v == Visibility::Invalid || (visibilityImportant && !d.important)) continue;
            visibilityImportant = d.important;
            // The parent's value is given as nullopt, the same as no declaration, so in
            // "visibility:hidden; visibility:inherit" the second one clears the first.
            out.visibilityHidden = v == Visibility::Parent
                                       ? std::nullopt
                                       : std::optional<bool>(v == Visibility::Hidden);
        }
    }
    return out;
}

}  // namespace veldorik
