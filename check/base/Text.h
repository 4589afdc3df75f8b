#pragma once

#include <string>
#include <string_view>

namespace veldorik {

// Everything the program shows, sends and saves is Windows-1251; the edges (files in UTF-8,
// the toolkit's UTF-16 widgets) convert through these two. A character that Windows-1251
// cannot hold becomes '?', as a Windows text box would store it.
std::string utf8ToCp1251(std::string_view utf8);
std::string cp1251ToUtf8(std::string_view cp1251);

// Text in the character set of this thread's locale (the C library's messages come so) as
// Windows-1251.
std::string localeToCp1251(std::string_view text);

// A server's text made safe to show anywhere, a terminal included: a tab or line break becomes
// a space, and any other control character (an escape sequence would retitle or clear the
// user's terminal) is written out as \xHH. Every other byte stays as it is.
std::string printable(std::string_view text);

}  // namespace veldorik
