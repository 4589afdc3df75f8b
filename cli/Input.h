#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "run/CheckRun.h"

namespace veldorik::cli {

// The lines of a list, kept as one block of Windows-1251 text and where each line ends, so that
// a list of a hundred thousand addresses costs little more than its own bytes.
class ListLines final : public LineSource {
public:
    std::size_t lineCount() const override { return m_ends.size(); }
    std::string line(std::size_t i) const override;
    // Adds a line, cut to kMaxLineLength; false when the block would pass 4 GiB.
    bool add(std::string_view line);

private:
    std::string m_text;
    std::vector<std::uint32_t> m_ends;
};

// Reads a page or anchor list ("-": standard input) into Windows-1251 lines, split as the
// window's text boxes split them. In UTF-8 (cp1251 false) a leading byte-order mark is dropped
// and a line that is not UTF-8 is refused. Returns false with `error` set when the list
// cannot be used; `error` then names the file.
bool readList(const std::string& path, bool cp1251, ListLines& lines, std::string& error);

// How a file is named in messages: standard input for "-".
std::string fileName(const std::string& path);

}  // namespace veldorik::cli
