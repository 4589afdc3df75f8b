#include "Speech.h"

#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <iostream>
#include <mutex>
#include <streambuf>
#include <vector>

#include "base/Ascii.h"

namespace veldorik::cli {
namespace {

Language g_language = Language::English;

// "ru_RU.UTF-8" -> Russian; the codeset compared as the C library normalises it ("utf8").
Language languageOfLocale(std::string_view name) {
    if (name.substr(0, 2) != "ru" || (name.size() > 2 && name[2] != '_' && name[2] != '.'))
        return Language::English;
    const std::size_t dot = name.find('.');
    if (dot == std::string_view::npos) return Language::English;
    std::string codeset;
    for (char c : name.substr(dot + 1, name.find('@', dot) - dot - 1))
        if (c != '-' && c != '_') codeset.push_back(asciiLower(c));
    return codeset == "utf8" ? Language::Russian : Language::English;
}

// std::cerr's buffer in Russian: whole lines are translated and written; a line's start waits
// for its end (std::cerr flushes after every insertion), and what is left at exit goes as it is.
class TranslatingBuffer : public std::streambuf {
public:
    TranslatingBuffer() : m_old(std::cerr.rdbuf(this)) {}
    ~TranslatingBuffer() override {
        std::cerr.rdbuf(m_old);
        if (!m_line.empty()) writeToStderr(translatedLine(m_line));
    }

protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        const std::lock_guard lock(m_mutex);
        put(traits_type::to_char_type(c));
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        const std::lock_guard lock(m_mutex);  // a worker's notice may come meanwhile
        for (std::streamsize i = 0; i < n; ++i) put(s[i]);
        return n;
    }

private:
    void put(char c) {
        if (c != '\n') {
            m_line.push_back(c);
            return;
        }
        writeToStderr(translatedLine(m_line) + "\n");
        m_line.clear();
    }
    std::mutex m_mutex;
    std::streambuf* m_old;
    std::string m_line;
};

constexpr std::string_view kPartSeparator = "; ";

// A text of parts separated by "; " (the summary) is told a part at a time, unless a text of
// the table that has such parts itself matches it whole.
std::string translatedText(std::string_view text) {
    if (text.find(kPartSeparator) == std::string_view::npos) {
        std::optional<std::string> said = translated(text, checkerTexts());
        return said ? *said : std::string(text);
    }
    static const std::vector<TextPair> withParts = [] {
        std::vector<TextPair> pairs;
        for (const TextPair& pair : checkerTexts())
            if (pair.english.find(kPartSeparator) != std::string_view::npos) pairs.push_back(pair);
        return pairs;
    }();
    if (std::optional<std::string> said = translated(text, withParts, checkerTexts())) return *said;
    std::string out;
    for (std::size_t from = 0;;) {
        const std::size_t end = text.find(kPartSeparator, from);
        out += translatedText(text.substr(from, end - from));
        if (end == std::string_view::npos) return out;
        out += kPartSeparator;
        from = end + kPartSeparator.size();
    }
}

}  // namespace

void writeToStderr(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

Language languageOf(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* name : {lcAll, lcMessages, lang})
        if (name && *name) return languageOfLocale(name);
    return Language::English;
}

Language language() { return g_language; }

void speakUserLanguage() {
    g_language = languageOf(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
    if (g_language != Language::Russian) return;
    // The C library's messages (strerror) in the user's language, in UTF-8 as the rest of what
    // is said, whatever LC_CTYPE the user has; numbers, dates and the rest stay the C locale's.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
    std::setlocale(LC_MESSAGES, "");
    static TranslatingBuffer buffer;
}

std::string translatedLine(std::string_view line) {
    constexpr std::string_view program = "veldorik-check";
    std::string out;
    std::string_view rest = line;
    if (rest.starts_with(program)) {
        const std::size_t colon = rest.find(": ");
        if (colon == std::string_view::npos) return translatedText(line);
        out = std::string(rest.substr(0, colon + 2));
        rest.remove_prefix(colon + 2);
    }
    constexpr std::string_view warning = "warning: ";
    if (rest.starts_with(warning)) {
        out += "предупреждение: ";
        rest.remove_prefix(warning.size());
    }
    return out + translatedText(rest);
}

std::string saidLine(std::string_view line) {
    return g_language == Language::Russian ? translatedLine(line) : std::string(line);
}

}  // namespace veldorik::cli
