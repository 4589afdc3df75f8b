#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veldorik {

// A line of the page or anchor list is read up to this many characters and cut there.
inline constexpr std::size_t kMaxLineLength = 4096;

// A line (or a table's row) that runs this far without a line break ends the reading: the file
// is no list (a device such as /dev/zero, a binary file), and holding on would only fill the
// memory.
inline constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

// The first kMaxLineLength characters of a UTF-8 text: the cut falls before a character's first
// byte, never inside one.
std::string_view cutLine(std::string_view line);

// The lines of a list as a multi-line text box holds them: split at CR LF, LF or CR; a last line
// that is empty is not a line (text ending in a line break has no extra line); empty lines
// elsewhere count; each line (UTF-8) is cut to kMaxLineLength characters.
std::vector<std::string> splitLines(std::string_view text);

}  // namespace veldorik
