#pragma once

#include <string>
#include <string_view>

namespace veldorik {

// A text (UTF-8) as one line of a list: a list box splits a line break inside it into lines of
// their own and gives a no-break space back as a space, so each of them becomes a space (CR, LF,
// U+2028, U+2029, U+FDD0, U+FDD1 and U+00A0), and the line is cut to kMaxLineLength characters.
// A table's cells are read under this rule in both front ends, and the history finds a row's
// earlier checks by it, so that the line a list shows is the line a run checks and keeps.
std::string listLine(std::string_view text);

}  // namespace veldorik
