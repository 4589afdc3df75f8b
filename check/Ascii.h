/*
 * Folds only A to Z, by adding 32, so results don't depend on the locale and bytes outside ASCII
 * must match exactly.
 */
#pragma once

#include <algorithm>
#include <string_view>

namespace veldorik {

// Case-insensitive comparisons for the ASCII names of protocols and headers.
inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

inline bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

// An empty prefix matches any string; a prefix longer than s never does.
inline bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace veldorik
