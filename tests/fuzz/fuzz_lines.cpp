// The line model of the page and anchor lists.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/Lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto lines = veldorik::splitLines(text);
    std::size_t breaks = 0;
    for (char c : text) breaks += c == '\n' || c == '\r';
    if (lines.size() > breaks + 1) std::abort();
    std::size_t total = 0;
    for (const auto& line : lines) {
        if (line.size() > veldorik::kMaxLineLength) std::abort();
        if (line.find_first_of("\r\n") != std::string::npos) std::abort();
        total += line.size();
    }
    if (total > size) std::abort();
    // Text without a line break and within the limit is one line, unchanged.
    if (breaks == 0 && size > 0 && size <= veldorik::kMaxLineLength &&
        (lines.size() != 1 || lines[0] != text))
        std::abort();
    return 0;
}
