// Style attributes from pages: whatever they hold, the reading ends, and declarations are read
// on their own: a declaration put in front changes nothing, and one put after an attribute that
// cannot leave a string, block or comment open (nor mark anything !important) decides.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "live/InlineStyle.h"

using namespace veldorik;

namespace {

bool same(const InlineStyle& a, const InlineStyle& b) {
    return a.displayNone == b.displayNone && a.visibilityHidden == b.visibilityHidden;
}

// Whether nothing can be left open at the end: no string, comment, escape, bracket or
// function can start without one of these.
bool plain(std::string_view s) { return s.find_first_of("/\\\"'([{!") == std::string_view::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view style(reinterpret_cast<const char*>(data), size);
    const InlineStyle alone = readInlineStyle(style);
    if (!same(readInlineStyle("color: red;" + std::string(style)), alone)) std::abort();
    if (plain(style)) {
        const InlineStyle after = readInlineStyle(std::string(style) + ";display:none");
        if (after.displayNone != true) std::abort();
    }
    return 0;
}
