#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/CheckRun.h"
#include "table/LinkTable.h"

namespace veldorik::cli {

// The lines of a list, kept as one block of UTF-8 text and where each line ends, so that a list
// of a hundred thousand addresses costs little more than its own bytes.
class ListLines final : public LineSource {
public:
    std::size_t lineCount() const override { return m_ends.size(); }
    std::string line(std::size_t i) const override;
    // Adds a line as it comes (readList has cut it); false when the block would pass 4 GiB.
    bool add(std::string_view line);

private:
    std::string m_text;
    std::vector<std::uint32_t> m_ends;
};

// A table of links (LinkTable) kept as the lists are: a block of text per column, so that a table
// of a hundred thousand rows costs little more than its own bytes. Its pages are the donors as the
// page list would hold them, its anchors the anchor column, each line numbered as the table's row
// (the header is row 1); link(i) gives line i's donor as written, acceptor and other columns.
class TableLines final : public LinkSource {
public:
    TableLines();
    TableLines(const TableLines&) = delete;  // its columns refer to its own lines
    TableLines& operator=(const TableLines&) = delete;
    const LineSource& pages() const { return m_pageColumn; }
    const LineSource& anchors() const { return m_anchorColumn; }
    LineLink link(std::size_t i) const override;
    std::size_t lineCount() const { return m_rows.size(); }
    // The line that holds the table's row `row`; nullopt when no line does.
    std::optional<std::size_t> lineOfRow(std::size_t row) const;

    std::vector<std::string> otherHeaders;  // the table's other columns' headers, in its order
    bool acceptorColumn = false;            // the table has a column of acceptors

    // Adds a row as LinkTable read it; false when a column's block would pass 4 GiB.
    bool add(const TableRow& row);

private:
    // A column's lines numbered as the table's rows.
    class Column final : public LineSource {
    public:
        Column(const ListLines& lines, const std::vector<std::uint32_t>& rows)
            : m_lines(lines), m_rows(rows) {}
        std::size_t lineCount() const override { return m_rows.size(); }
        std::string line(std::size_t i) const override { return m_lines.line(i); }
        std::size_t lineNumber(std::size_t i) const override {
            return i < m_rows.size() ? m_rows[i] : i + 1;
        }

    private:
        const ListLines& m_lines;
        const std::vector<std::uint32_t>& m_rows;
    };

    ListLines m_pages, m_anchors, m_donors, m_acceptors;
    std::vector<ListLines> m_others;
    std::vector<std::uint32_t> m_rows;
    Column m_pageColumn, m_anchorColumn;
};

// Reads a table of links (LinkTable: CSV, in Windows-1251 with `cp1251`, or XLSX) into `table`.
// Its warnings (rows without a donor page, cells cut) are said on standard error, the first few
// of each kind by row and then a count. Returns false with `error` set when the table cannot be
// used.
bool readTable(const std::string& path, bool cp1251, TableLines& table, std::string& error);

// The lines of a list cut to kMaxLineLength characters: the first few by number, then a count.
struct CutLines {
    static constexpr std::size_t kNamed = 10;
    std::vector<std::size_t> named;  // line numbers, counted from 1
    std::size_t count = 0;           // all of them, the named ones included
};

// Reads a page or anchor list ("-": standard input) into UTF-8 lines, split as the
// window's text boxes split them: a line is cut to kMaxLineLength characters (`cut` tells
// which) and the rest of it is passed over unheld. In UTF-8 (cp1251 false) a leading byte-order
// mark is dropped and a line that is not UTF-8 is refused; in Windows-1251 each line is converted. Returns false with `error` set when
// the list cannot be used (a line longer than kMaxLineBytes included); `error` then names the
// file.
bool readList(const std::string& path, bool cp1251, ListLines& lines, CutLines& cut,
              std::string& error);

// Reads the whole of a small file (no "-" here: the name is a file's). Returns false with
// `error` set, naming it as `what`, when it cannot be read or holds more than `limit` bytes.
bool readSmallFile(const std::string& path, std::size_t limit, const std::string& what,
                   std::string& text, std::string& error);

// How a file is named in messages: standard input for "-".
std::string fileName(const std::string& path);

}  // namespace veldorik::cli
