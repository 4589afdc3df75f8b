/*
 * Turns an English text into Russian by finding the first pattern that fits it and refilling the
 * marks in the Russian wording. Matching backtracks over where a mark's piece ends and records the
 * pieces as views into the caller's text. The pieces the Russian uses go through the same lookup,
 * so nested messages are translated too.
 */
#include "base/Translation.h"

#include <array>
#include <cstddef>

namespace veldorik {
namespace {

constexpr std::size_t kMarks = 10;
using Pieces = std::array<std::string_view, kMarks>;

bool markAt(std::string_view pattern, std::size_t i) {
    return i + 2 < pattern.size() && pattern[i] == '{' && pattern[i + 1] >= '0' &&
           pattern[i + 1] <= '9' && pattern[i + 2] == '}';
}

// Whether `pattern` from `p` matches `text` from `t` to its end; a mark takes the shortest
// piece (one byte at least) that lets the rest match.
bool matches(std::string_view pattern, std::size_t p, std::string_view text, std::size_t t,
             Pieces& pieces) {
    while (p < pattern.size()) {
        if (markAt(pattern, p)) {
            const auto n = static_cast<std::size_t>(pattern[p + 1] - '0');
            // With "{0} of {1}" on "3 of 5", {0} stops at "3" because " of " fits there, and {1}
            // takes "5", which reaches the end.
            for (std::size_t end = t + 1; end <= text.size(); ++end) {
                if (matches(pattern, p + 3, text, end, pieces)) {
                    // Set only once the rest has matched, so failed tries leave nothing behind; a
                    // repeated mark keeps its leftmost piece.
                    pieces[n] = text.substr(t, end - t);
                    return true;
                }
            }
            return false;
        }
        if (t >= text.size() || pattern[p] != text[t]) return false;
        ++p;
        ++t;
    }
    return t == text.size();
}

bool marksAlone(std::string_view pattern) {
    for (std::size_t i = 0; i < pattern.size(); i += 3)
        if (!markAt(pattern, i)) return false;
    return true;
}

}  // namespace

std::optional<std::string> translated(std::string_view text, std::span<const TextPair> table,
                                      std::span<const TextPair> pieces) {
    if (pieces.empty()) pieces = table;
    for (const TextPair& pair : table) {
        // Any other pattern has a literal byte, so its pieces are shorter than the text and the
        // recursion below ends.
        if (marksAlone(pair.english)) continue;
        Pieces found{};
        if (!matches(pair.english, 0, text, 0, found)) continue;
        std::string out;
        const std::string_view russian = pair.russian;
        for (std::size_t i = 0; i < russian.size(); ++i) {
            if (markAt(russian, i)) {
                // A mark the English lacks has an empty piece, which adds nothing.
                const std::string_view piece =
                    found[static_cast<std::size_t>(russian[i + 1] - '0')];
                if (const std::optional<std::string> inner = translated(piece, pieces))
                    out += *inner;
                else
                    out += piece;
                i += 2;
                continue;
            }
            out.push_back(russian[i]);
        }
        return out;
    }
    return std::nullopt;
}

}  // namespace veldorik
