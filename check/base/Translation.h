#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace veldorik {

// One text in two languages. In `english`, {0}..{9} stand for any text (a number, a file's
// name, a nested text); `russian` says the same with the same marks.
struct TextPair {
    std::string_view english;
    std::string_view russian;
};

// `text` in Russian: the first pair of `table` whose English pattern matches the whole text,
// with the pieces its marks stand for filled in, each piece translated the same way by `pieces`
// where a pair there matches it whole (by `table` when `pieces` is empty). nullopt when no pair
// matches; a pattern that is marks alone never does.
std::optional<std::string> translated(std::string_view text, std::span<const TextPair> table,
                                      std::span<const TextPair> pieces = {});

}  // namespace veldorik
