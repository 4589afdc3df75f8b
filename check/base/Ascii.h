#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace veldorik {

// Character classes and case-insensitive comparisons for the ASCII names of hosts, protocols
// and headers.
inline bool asciiDigit(char c) { return c >= '0' && c <= '9'; }
inline bool asciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Whatever the locale says: in Windows-1251 or Latin-1 locales isalnum takes letters above 0x7F.
inline bool asciiAlnum(char c) { return asciiDigit(c) || asciiAlpha(c); }

inline char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Whether every byte is ASCII (no byte of a UTF-8 sequence, nor of any 8-bit set).
inline bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The text with its ASCII letters in lower case; every other byte as it is.
inline std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = asciiLower(c);
    return out;
}

inline bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return asciiLower(x) == asciiLower(y);
           });
}

inline bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

}  // namespace veldorik
