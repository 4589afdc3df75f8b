// Every checker a test program with this file runs is heard as a Russian user would hear it:
// what it wrote on standard error must hold no English sentence once told in Russian. A run
// under a Russian UTF-8 locale is heard as it is; a run under another locale (the tests' usual
// C.UTF-8) is told in Russian as the checker would tell it under a Russian one: its lines by the
// checker's table, the core's messages by the core's Russian. A text without a Russian line
// fails the test that made the checker say it, naming the line.
#include "SpeechAudit.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <xlsxwriter.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include "CliProcess.h"
#include "Speech.h"
#include "base/ErrorText.h"
#include "base/Message.h"

namespace veldorik::test {
namespace {

void blankAll(std::string& text, std::string_view what, std::string_view with = "…") {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

// The core's messages, each id's text with its marks for details, and its Russian: how the
// checker under a Russian locale has them from the core; each also with the address it happened
// at after it.
const std::vector<TextPair>& coreTexts() {
    static std::deque<std::string> kept;
    static const std::vector<TextPair> pairs = [] {
        std::vector<std::string> marks;
        for (char n = '0'; n <= '8'; ++n) marks.push_back(std::string("{") + n + "}");
        std::vector<TextPair> out;
        for (int id = 0; id < 256; ++id) {
            Message message(static_cast<Message::Id>(id), marks);
            if (messageText(message, Language::English).starts_with("{0}") &&
                messageText(message, Language::English).size() == 3)
                continue;  // the details alone: no text to find
            for (const bool where : {true, false}) {
                message.where = where ? "{9}" : "";
                kept.push_back(messageText(message, Language::English));
                const std::string_view english = kept.back();
                kept.push_back(messageText(message, Language::Russian));
                out.push_back({english, kept.back()});
            }
        }
        return out;
    }();
    return pairs;
}

// Where a core's message may begin in a line (its start, after ": ") or end (its end, before
// " " after a full stop).
std::vector<std::size_t> boundaries(std::string_view line, std::string_view mark,
                                    std::size_t past) {
    std::vector<std::size_t> at;
    for (std::size_t i = line.find(mark); i != std::string_view::npos; i = line.find(mark, i + 1))
        at.push_back(i + past);
    return at;
}

// `line` with the core's message in it (after "veldorik-check: ", "line 3 (a.ru): ", before a
// sentence of the checker's own) in the core's Russian, its details as they are but for a
// message within it and for standard input, which the checker names in its language.
std::string withCoreInRussian(std::string_view line) {
    const std::vector<std::size_t> starts = boundaries(line, ": ", 2);
    std::vector<std::size_t> ends = boundaries(line, ". ", 1);
    ends.push_back(line.size());
    for (const std::size_t from : starts) {
        for (auto to = ends.rbegin(); to != ends.rend(); ++to) {  // the longest first
            if (*to <= from) continue;
            std::optional<std::string> russian =
                translated(line.substr(from, *to - from), coreTexts(), coreTexts());
            if (!russian) continue;
            blankAll(*russian, "standard input", "стандартный ввод");
            return std::string(line.substr(0, from)) + *russian + std::string(line.substr(*to));
        }
    }
    return std::string(line);
}

// Words that others wrote and the checker hands on, longest first: the C library's for an errno
// value (the checker has them in Russian under a Russian locale), libcurl's, SQLite's and
// libxlsxwriter's; and the result-page client's, which are the row's error in the results file
// and the window alike.
const std::vector<std::string>& othersWords() {
    static const std::vector<std::string> words = [] {
        std::vector<std::string> out = {"Socket Error",
                                        "Host not found",
                                        "Read timed out",
                                        "Connection Closed Gracefully",
                                        "Max line length exceeded",
                                        "no such table",
                                        "no such column"};
        for (int e = 1; e < 134; ++e) out.push_back(systemErrorText(e));
        for (int c = 1; c < CURL_LAST; ++c)
            out.emplace_back(curl_easy_strerror(static_cast<CURLcode>(c)));
        for (int c = 1; c < 30; ++c) out.emplace_back(sqlite3_errstr(c));
        for (int c = 1; c < LXW_MAX_ERRNO; ++c)
            out.emplace_back(lxw_strerror(static_cast<lxw_error>(c)));
        std::sort(out.begin(), out.end(),
                  [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
        return out;
    }();
    return words;
}

// `text` without what is quoted or bracketed (a value given, an address where it happened).
std::string unquoted(std::string_view text) {
    // The service's words after its HTTP status are its own, as are the XML parser's.
    constexpr std::array<std::pair<std::string_view, std::string_view>, 6> kQuotes = {
        {{"«", "»"}, {"'", "'"}, {"\"", "\""}, {"[", "]"}, {"(HTTP ", ")"}, {"XML (", ")."}}};
    std::string out(text);
    for (const auto& [open, close] : kQuotes) {
        for (std::size_t at = out.find(open); at != std::string::npos; at = out.find(open, at)) {
            const std::size_t end = out.find(close, at + open.size());
            if (end == std::string::npos) break;
            out.replace(at, end + close.size() - at, "…");
        }
    }
    return out;
}

// A word of English prose: letters of the Latin alphabet alone, lower case after the first.
bool englishWord(std::string_view token, bool& endsPhrase) {
    endsPhrase = false;
    while (!token.empty() && std::strchr("(", token.front())) token.remove_prefix(1);
    while (!token.empty() && std::strchr(",.;:)!?", token.back())) {
        endsPhrase = true;
        token.remove_suffix(1);
    }
    if (token.size() < 2) return false;
    for (std::size_t i = 0; i < token.size(); ++i) {
        const char c = token[i];
        const bool lower = c >= 'a' && c <= 'z';
        const bool upper = c >= 'A' && c <= 'Z';
        if (!(lower || (upper && i == 0) || (c == '\'' && i > 0))) return false;
    }
    return true;
}

}  // namespace

std::string englishLeftIn(std::string_view line) {
    std::string text = unquoted(line);
    // The result-page client's words for an answer it could not read, to the end.
    if (const std::size_t at = text.find("Invalid HTTP response: "); at != std::string::npos)
        text.erase(at);
    if (const std::size_t at = text.find("Request timed out after "); at != std::string::npos)
        text.erase(at);
    for (const std::string& words : othersWords()) blankAll(text, words);
    // Two words of English in a row, one of them all in lower case, make a sentence; a name
    // ("Yandex Cloud"), an option, a file, an address or a value alone do not.
    std::vector<std::string_view> tokens;
    for (std::size_t from = 0; from < text.size();) {
        const std::size_t end = std::min(text.find(' ', from), text.size());
        if (end > from) tokens.push_back(std::string_view(text).substr(from, end - from));
        from = end + 1;
    }
    bool lastWord = false, lastLower = false;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        bool endsPhrase = false;
        const bool word = englishWord(tokens[i], endsPhrase);
        const bool lower = word && tokens[i].front() >= 'a';
        if (word && lastWord && (lower || lastLower))
            return std::string(tokens[i - 1]) + " " + std::string(tokens[i]);
        lastWord = word && !endsPhrase;
        lastLower = lower;
    }
    return {};
}

std::string heardInRussian(std::string_view line, bool russianAlready) {
    return russianAlready ? std::string(line) : cli::translatedLine(withCoreInRussian(line));
}

void auditCheckerSpeech(const std::string& said, const std::vector<std::string>& env) {
    const auto variable = [&](std::string_view name) -> const char* {
        const char* found = nullptr;
        for (const std::string& entry : env)
            if (entry.size() > name.size() && entry.starts_with(name) && entry[name.size()] == '=')
                found = entry.c_str() + name.size() + 1;
        return found;
    };
    const bool russian = cli::languageOf(variable("LC_ALL"), variable("LC_MESSAGES"),
                                         variable("LANG")) == Language::Russian;
    std::size_t from = 0;
    while (from < said.size()) {
        const std::size_t end = std::min(said.find('\n', from), said.size());
        std::string_view line = std::string_view(said).substr(from, end - from);
        from = end + 1;
        // A progress bar's redrawings: what is left after the last; a line of the result-page
        // client's words ends in one of its own.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (const std::size_t cr = line.rfind('\r'); cr != std::string_view::npos)
            line.remove_prefix(cr + 1);
        // The checker's own lines; what a library writes of itself is not the checker's.
        if (!line.starts_with("veldorik-check")) continue;
        const std::string heard = heardInRussian(line, russian);
        const std::string left = englishLeftIn(heard);
        if (!left.empty())
            ADD_FAILURE() << "veldorik-check said a text with no Russian for it (\"" << left
                          << "\"):\n  " << line << (russian ? "" : "\n  in Russian: " + heard);
    }
}

namespace {

// Taken by every test program this file is linked into.
const bool g_registered = [] {
    setCliErrorAudit(auditCheckerSpeech);
    return true;
}();

}  // namespace

}  // namespace veldorik::test
