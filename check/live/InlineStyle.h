#pragma once

#include <optional>
#include <string_view>

namespace veldorik {

// What an element's own style="" attribute says of whether it is shown, as a browser's cascade
// reads the declarations of one style attribute: the last valid declaration of a property wins,
// one marked !important over any that is not. Each is absent when the attribute does not set it
// (or sets it to a value a browser would drop as invalid).
struct InlineStyle {
    // true: display is none; false: another display (which overrides the hidden attribute).
    std::optional<bool> displayNone;
    // true: visibility is hidden or collapse; false: visible. Absent also for inherit and unset,
    // which take the parent's.
    std::optional<bool> visibilityHidden;
};

// Reads the declarations of a style attribute by CSS's syntax: comments, strings, escapes,
// blocks and !important as CSS Syntax Level 3 tokenizes them.
InlineStyle readInlineStyle(std::string_view style);

}  // namespace veldorik
