#include "base/ListLine.h"

#include <array>

#include "base/Lines.h"

namespace veldorik {
namespace {

// The characters that become a space, as UTF-8 (CR and LF are single bytes, taken apart).
constexpr std::array<std::string_view, 5> kSpaced = {
    "\xC2\xA0",      // U+00A0 no-break space
    "\xE2\x80\xA8",  // U+2028 line separator
    "\xE2\x80\xA9",  // U+2029 paragraph separator
    "\xEF\xB7\x90",  // U+FDD0, a text box's break between blocks
    "\xEF\xB7\x91",  // U+FDD1, the same
};

// The length of the character at `at` that becomes a space; 0 when it does not.
std::size_t spacedLength(std::string_view text, std::size_t at) {
    if (text[at] == '\r' || text[at] == '\n') return 1;
    for (const std::string_view spaced : kSpaced)
        if (text.substr(at, spaced.size()) == spaced) return spaced.size();
    return 0;
}

}  // namespace

std::string listLine(std::string_view text) {
    const std::string_view cut = cutLine(text);
    std::string line;
    line.reserve(cut.size());
    for (std::size_t i = 0; i < cut.size();) {
        if (const std::size_t spaced = spacedLength(cut, i)) {
            line += ' ';
            i += spaced;
        } else {
            line += cut[i++];
        }
    }
    return line;
}

}  // namespace veldorik
