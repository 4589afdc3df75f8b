/*
 * Splits list text into lines and limits each one's length, counting UTF-8 characters, not bytes.
 */
#include "base/Lines.h"

namespace veldorik {

std::string_view cutLine(std::string_view line) {
    // Characters never outnumber bytes, so a text this short needs no counting.
    if (line.size() <= kMaxLineLength) return line;
    std::size_t chars = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        // Continuation bytes (10xxxxxx) are not counted: 4097 two-byte letters are cut at byte
        // 8192.
        if ((static_cast<unsigned char>(line[i]) & 0xC0) == 0x80) continue;
        if (chars++ == kMaxLineLength) return line.substr(0, i);
    }
    return line;
}

std::vector<std::string> splitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        lines.emplace_back(cutLine(text.substr(start, end - start)));
        if (end == text.size()) break;
        // CR LF is skipped as one break, so "a\r\n\r\nb" gives "a", "" and "b".
        start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    }
    return lines;
}

}  // namespace veldorik
