#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "search/RowResult.h"

namespace veldorik {

// A list of lines (page addresses or anchor phrases), read at the moment they are needed.
class LineSource {
public:
    virtual ~LineSource() = default;
    virtual std::size_t lineCount() const = 0;
    // Line i; a line past the end reads as empty.
    virtual std::string line(std::size_t i) const = 0;
    // The number, counted from 1, that line i has in the list the user gave.
    virtual std::size_t lineNumber(std::size_t i) const { return i + 1; }
};

class VectorLines final : public LineSource {
public:
    explicit VectorLines(std::vector<std::string> lines = {}) : m_lines(std::move(lines)) {}
    std::size_t lineCount() const override { return m_lines.size(); }
    std::string line(std::size_t i) const override {
        return i < m_lines.size() ? m_lines[i] : std::string();
    }

private:
    std::vector<std::string> m_lines;
};

// What a table of links says of each line beside its page and anchor (LineLink), read at the
// moment it is needed, as the lines are.
class LinkSource {
public:
    virtual ~LinkSource() = default;
    virtual LineLink link(std::size_t i) const = 0;
};

}  // namespace veldorik
