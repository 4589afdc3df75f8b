#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace veldorik {

// Texts are UTF-8 from the lists to every output. Windows-1251 lives only at three edges: the
// result pages' queries, the results file and the checker's --encoding cp1251; they convert
// through these.

// UTF-8 text in Windows-1251, and what had no place there.
struct Cp1251Text {
    std::string text;  // a character Windows-1251 cannot hold stands as '?'
    std::vector<std::string> lost;  // those characters, UTF-8, each once, in order of appearance
    // The lost characters for a message: "ğ ş ı".
    std::string lostList() const;
};
Cp1251Text toCp1251(std::string_view utf8);
// The same when nothing may be lost or the loss is told elsewhere: text only.
std::string utf8ToCp1251(std::string_view utf8);
std::string cp1251ToUtf8(std::string_view cp1251);

// A server's own words (a status line, a header's value) as UTF-8: kept when they are UTF-8,
// read as Windows-1251, the result pages' own set, when they are not.
std::string serverTextToUtf8(std::string_view bytes);

// Text in the character set of this thread's locale (the C library's messages come so) as
// UTF-8.
std::string localeToUtf8(std::string_view text);

// A server's text made safe to show anywhere, a terminal included: a tab or line break becomes
// a space, and any other control character (an escape sequence would retitle or clear the
// user's terminal) is written out as \xHH. Every other byte stays as it is.
std::string printable(std::string_view text);

// The words with `separator` between them: a link's rel tokens "nofollow ugc".
std::string joined(const std::vector<std::string>& words, std::string_view separator = " ");

}  // namespace veldorik
