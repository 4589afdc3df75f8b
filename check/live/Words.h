#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veldorik {

// Text as the live check compares it: UTF-8 in, UTF-8 out. Bytes that are not UTF-8 count as
// neither spaces nor letters and are kept as they are.

// Every run of white space (any Unicode space, a no-break space included) made one space, and
// none left at either end.
std::string collapseSpaces(std::string_view text);

// Text as it shows: invisible format characters (soft hyphen, zero-width space, joiners, word
// joiner, U+FEFF) left out, and spaces collapsed as collapseSpaces does.
std::string shownText(std::string_view text);

// Letters in lower case, Cyrillic and every other script included.
std::string foldCase(std::string_view text);

// The words of a text in lower case: split at white space, with punctuation at a word's edges
// dropped ("«Купить", "слон!" -> "купить", "слон").
std::vector<std::string> foldedWords(std::string_view text);

}  // namespace veldorik
