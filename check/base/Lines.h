#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veldorik {

// A line of the page or anchor list is read up to this many characters and cut there.
inline constexpr std::size_t kMaxLineLength = 4096;

// The lines of a list as a multi-line text box holds them: split at CR LF, LF or CR; a last line
// that is empty is not a line (text ending in a line break has no extra line); empty lines
// elsewhere count; each line (UTF-8) is cut to kMaxLineLength characters.
std::vector<std::string> splitLines(std::string_view text);

}  // namespace veldorik
