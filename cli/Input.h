#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RowNumbers.h"
#include "base/LineSpool.h"
#include "run/CheckRun.h"
#include "table/LinkTable.h"

namespace veldorik::cli {

// The lines of a list, kept in a temporary file (LineSpool) and read back as the run asks
// them, so that a list of a million addresses costs no more memory than one of a hundred.
class ListLines final : public LineSource {
public:
    std::size_t lineCount() const override { return m_lines.lineCount(); }
    std::string line(std::size_t i) const override { return m_lines.line(i); }
    // Adds a line as it comes (readList has cut it); false when the lines would pass 4 GiB.
    bool add(std::string_view line);

private:
    LineSpool m_lines;
};

// A table of links (LinkTable) kept as the lists are: a temporary file per column, so that a
// table of any length costs the same memory. Its pages are the donors as the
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
    // The other columns that hold the links' terms (placement, warranty, price, exchange).
    TermColumns termColumns;

    // Adds a row as LinkTable read it; false when a column's block would pass 4 GiB.
    bool add(const TableRow& row);

private:
    // A column's lines numbered as the table's rows.
    class Column final : public LineSource {
    public:
        Column(const ListLines& lines, const RowNumbers& rows) : m_lines(lines), m_rows(rows) {}
        std::size_t lineCount() const override { return m_rows.size(); }
        std::string line(std::size_t i) const override { return m_lines.line(i); }
        std::size_t lineNumber(std::size_t i) const override { return m_rows.rowOf(i); }

    private:
        const ListLines& m_lines;
        const RowNumbers& m_rows;
    };

    ListLines m_pages, m_anchors, m_donors, m_acceptors;
    std::vector<std::unique_ptr<ListLines>> m_others;
    RowNumbers m_rows;
    Column m_pageColumn, m_anchorColumn;
};

// Reads a table of links (LinkTable: CSV, in Windows-1251 with `cp1251`, or XLSX) into `table`.
// Its warnings (rows without a donor page, cells cut) are said on standard error, the first few
// of each kind by row and then a count. Returns false with `error` set when the table cannot be
// used.
struct TableReading {
    bool cp1251 = false;
    std::vector<ColumnChoice> columns;  // --column: the columns named by kind
};
bool readTable(const std::string& path, const TableReading& reading, TableLines& table,
               std::string& error);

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
