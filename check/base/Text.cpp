#include "base/Text.h"

#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <utility>

#include "base/Ascii.h"

namespace veldorik {
namespace {

// A conversion descriptor, closed however the conversion ends.
class Iconv {
public:
    Iconv(const char* to, const char* from) : m_cd(iconv_open(to, from)) {
        // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's documented failure value
        if (m_cd == reinterpret_cast<iconv_t>(-1))
            throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
    }
    ~Iconv() { iconv_close(m_cd); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;

    // Converts the whole input; an input sequence that cannot be converted is replaced by
    // '?' and skipped (`badLength` tells how many bytes it spans, `lost` is given it).
    template <typename BadLength>
    std::string convert(std::string_view in, BadLength badLength,
                        std::vector<std::string>* lost = nullptr) {
        std::string out;
        out.reserve(in.size() * 2 + 8);
        iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        char buf[4096];
        while (srcLeft > 0) {
            char* dst = buf;
            size_t dstLeft = sizeof buf;
            size_t rc = iconv(m_cd, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf, static_cast<size_t>(dst - buf));
            if (rc != static_cast<size_t>(-1)) continue;
            if (errno == E2BIG) continue;
            // EILSEQ (unconvertible or malformed) or EINVAL (truncated at the end).
            size_t skip = std::min(badLength(std::string_view(src, srcLeft)), srcLeft);
            out.push_back('?');
            if (lost) {
                // A byte that starts no character is told as the replacement character.
                const bool malformed = skip == 1 && static_cast<unsigned char>(*src) >= 0x80;
                const std::string_view bad = malformed ? "\xEF\xBF\xBD" : std::string_view(src, skip);
                if (std::find(lost->begin(), lost->end(), bad) == lost->end()) lost->emplace_back(bad);
            }
            src += skip;
            srcLeft -= skip;
            iconv(m_cd, nullptr, nullptr, nullptr, nullptr);
        }
        return out;
    }

private:
    iconv_t m_cd;
};

// Length of the UTF-8 sequence at the start of `s`, or 1 for a byte that starts none.
size_t utf8SequenceLength(std::string_view s) {
    auto lead = static_cast<unsigned char>(s[0]);
    size_t n = lead < 0xC2 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 1;
    if (n > s.size()) return 1;
    for (size_t i = 1; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 1;
    return n;
}

}  // namespace

Cp1251Text toCp1251(std::string_view utf8) {
    thread_local Iconv cv("CP1251", "UTF-8");
    Cp1251Text out;
    out.text = cv.convert(utf8, utf8SequenceLength, &out.lost);
    return out;
}

std::string Cp1251Text::lostList() const {
    std::string list;
    for (const std::string& c : lost) list.append(list.empty() ? "" : " ").append(c);
    return list;
}

std::string utf8ToCp1251(std::string_view utf8) { return toCp1251(utf8).text; }

std::string cp1251ToUtf8(std::string_view cp1251) {
    thread_local Iconv cv("UTF-8", "CP1251");
    return cv.convert(cp1251, [](std::string_view) { return size_t{1}; });
}

std::string serverTextToUtf8(std::string_view bytes) {
    thread_local Iconv check("UTF-8", "UTF-8");
    std::vector<std::string> bad;
    std::string utf8 = check.convert(bytes, utf8SequenceLength, &bad);
    return bad.empty() ? utf8 : cp1251ToUtf8(bytes);
}

std::string localeToUtf8(std::string_view text) {
    // Asked at each call: the locale may differ between threads and change over time.
    const char* codeset = nl_langinfo(CODESET);
    std::optional<Iconv> cv;
    try {
        cv.emplace("UTF-8", codeset);
    } catch (const std::runtime_error&) {
        // A character set iconv does not know: only its ASCII part can be trusted.
        std::string out(text);
        for (char& c : out)
            if (static_cast<unsigned char>(c) >= 0x80) c = '?';
        return out;
    }
    if (equalsNoCase(codeset, "UTF-8")) return cv->convert(text, utf8SequenceLength);
    return cv->convert(text, [](std::string_view) { return size_t{1}; });
}

std::string printable(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\t' || c == '\r' || c == '\n') {
            out.push_back(' ');
        } else if (c < 0x20 || c == 0x7F) {
            out += "\\x";
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::string joined(const std::vector<std::string>& words, std::string_view separator) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text += separator;
        text += word;
    }
    return text;
}

}  // namespace veldorik
