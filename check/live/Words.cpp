#include "live/Words.h"

#include <locale.h>
#include <wchar.h>
#include <wctype.h>

#include <algorithm>
#include <climits>

#include "base/Ascii.h"

namespace veldorik {
namespace {

// The C library's Unicode tables, whatever locale the program runs in.
locale_t unicodeLocale() {
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    return locale;
}

// Makes the Unicode locale this thread's own while it lives, for mbrtowc and wcrtomb.
class UnicodeScope {
public:
    UnicodeScope() : m_old(unicodeLocale() ? uselocale(unicodeLocale()) : nullptr) {}
    ~UnicodeScope() {
        if (m_old) uselocale(m_old);
    }
    UnicodeScope(const UnicodeScope&) = delete;
    UnicodeScope& operator=(const UnicodeScope&) = delete;

private:
    locale_t m_old;
};

// Walks a UTF-8 text one character at a time: `each(ch, bytes)` gets the character (or WEOF for
// a byte that starts none) and its bytes.
template <typename Each>
void forEachChar(std::string_view text, Each&& each) {
    const UnicodeScope scope;
    mbstate_t state{};
    while (!text.empty()) {
        if (static_cast<unsigned char>(text.front()) < 0x80) {  // ASCII: as it is
            each(static_cast<wint_t>(static_cast<unsigned char>(text.front())), text.substr(0, 1));
            text.remove_prefix(1);
            continue;
        }
        wchar_t ch = 0;
        std::size_t n = mbrtowc(&ch, text.data(), text.size(), &state);
        if (n == static_cast<std::size_t>(-1) || n == static_cast<std::size_t>(-2)) {
            state = mbstate_t{};
            each(static_cast<wint_t>(WEOF), text.substr(0, 1));
            text.remove_prefix(1);
            continue;
        }
        if (n == 0) n = 1;  // a NUL character
        each(static_cast<wint_t>(ch), text.substr(0, n));
        text.remove_prefix(n);
    }
}

bool isSpace(wint_t ch) {
    return ch != WEOF &&
           (iswspace_l(ch, unicodeLocale()) || ch == 0x85 || ch == 0xA0 || ch == 0x1680 ||
            ch == 0x2007 || ch == 0x202F || ch == 0x205F || ch == 0x3000 || ch == 0xFEFF);
}

// Format characters that take no room where text is shown: soft hyphen, zero-width space,
// non-joiner and joiner, word joiner, zero-width no-break space.
bool isInvisible(wint_t ch) {
    return ch == 0xAD || ch == 0x200B || ch == 0x200C || ch == 0x200D || ch == 0x2060 ||
           ch == 0xFEFF;
}

bool isWordChar(wint_t ch) { return ch != WEOF && iswalnum_l(ch, unicodeLocale()); }

}  // namespace

std::string collapseSpaces(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    forEachChar(text, [&](wint_t ch, std::string_view bytes) {
        if (isSpace(ch)) {
            pendingSpace = !out.empty();
            return;
        }
        if (pendingSpace) out.push_back(' ');
        pendingSpace = false;
        out.append(bytes);
    });
    return out;
}

std::string shownText(std::string_view text) {
    std::string visible;
    visible.reserve(text.size());
    forEachChar(text, [&](wint_t ch, std::string_view bytes) {
        if (!isInvisible(ch)) visible.append(bytes);
    });
    return collapseSpaces(visible);
}

std::string foldCase(std::string_view text) {
    if (isAscii(text)) return lowerAscii(text);
    std::string out;
    out.reserve(text.size());
    forEachChar(text, [&](wint_t ch, std::string_view bytes) {
        if (ch == WEOF) {
            out.append(bytes);
            return;
        }
        const wint_t lower = towlower_l(ch, unicodeLocale());
        char buf[MB_LEN_MAX];
        mbstate_t state{};
        const std::size_t n = wcrtomb(buf, static_cast<wchar_t>(lower), &state);
        if (lower == ch || n == static_cast<std::size_t>(-1))
            out.append(bytes);
        else
            out.append(buf, n);
    });
    return out;
}

std::vector<std::string> foldedWords(std::string_view text) {
    std::vector<std::string> words;
    std::string word;      // the word so far, punctuation at its end included
    std::size_t kept = 0;  // the length of `word` up to its last letter or digit
    const auto finish = [&] {
        if (kept > 0) words.push_back(foldCase(std::string_view(word).substr(0, kept)));
        word.clear();
        kept = 0;
    };
    forEachChar(text, [&](wint_t ch, std::string_view bytes) {
        if (isSpace(ch)) {
            finish();
            return;
        }
        if (word.empty() && !isWordChar(ch)) return;  // punctuation before the word
        word.append(bytes);
        if (isWordChar(ch)) kept = word.size();
    });
    finish();
    return words;
}

}  // namespace veldorik
