#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/LineSpool.h"
#include "search/LineSources.h"
#include "table/ColumnKinds.h"
#include "table/LinkTable.h"
#include "table/RowNumbers.h"

namespace veldorik {

class StopFlag;

// Lines kept in a temporary file of their own (LineSpool), so that a list of any length costs the
// same memory; at most 4 GiB of them.
class SpooledLines final : public LineSource {
public:
    std::size_t lineCount() const override { return m_lines.lineCount(); }
    std::string line(std::size_t i) const override { return m_lines.line(i); }
    // Adds a line (no line break in it); false when the lines would pass 4 GiB.
    bool add(std::string_view line);

private:
    LineSpool m_lines;
};

// The one form of a table of links, for both front ends: a block of lines per column (donor as
// the page list holds it, anchor, donor as written, acceptor, each other column under its
// header), line i standing for the table's row rowOf(i) (the header is row 1). Every cell is
// read under the list rule (listLine: a line break or a no-break space becomes a space) when it
// is added, once: the lists a run asks and the lines a text box shows are views over the same
// lines. A table of any length costs the same memory (its columns are SpooledLines).
class LinkRows final : public LinkSource {
public:
    LinkRows();
    LinkRows(const LinkRows&) = delete;  // its columns refer to its own lines
    LinkRows& operator=(const LinkRows&) = delete;

    // The donors as the page list would hold them and the anchors, numbered as the table's rows.
    const LineSource& pages() const { return m_pageColumn; }
    const LineSource& anchors() const { return m_anchorColumn; }
    // Line i's donor as written, acceptor, other columns and the terms they hold.
    LineLink link(std::size_t i) const override;
    std::size_t lineCount() const { return m_rows.size(); }
    std::size_t rowOf(std::size_t i) const { return m_rows.rowOf(i); }
    // The line that holds the table's row `row`; nullopt when no line does.
    std::optional<std::size_t> lineOfRow(std::size_t row) const { return m_rows.lineOf(row); }
    // Rows with an acceptor of their own.
    std::size_t acceptors() const { return m_acceptorCount; }
    // Whether lists still say what the table said: the same pages, line for line, and the same
    // anchors (a line past a list's end reads as empty).
    bool matches(const LineSource& pages, const LineSource& anchors) const;

    std::string path;                       // the table's file, as opened
    std::vector<ColumnChoice> columns;      // the columns the user named, as it was read with
    std::vector<std::string> otherHeaders;  // the table's other columns' headers, in its order
    bool acceptorColumn = false;            // the table has a column of acceptors
    // The other columns that hold the links' terms (placement, warranty, price, exchange).
    TermColumns termColumns;

    // Adds a row as LinkTable read it, each cell under the list rule; false when a column's
    // block would pass 4 GiB. A failure of a column's temporary file throws std::runtime_error.
    bool add(const TableRow& row);

    enum class Fill { Read, Stopped, TooLarge };
    // Adds the rows of `table` (its columns first: otherHeaders, acceptorColumn and termColumns),
    // counting them
    // in `progress` when given; a stop on `stop` ends it. Whether the table could be read further
    // is the table's error(). A failure of a temporary file throws std::runtime_error.
    Fill fill(LinkTable& table, const StopFlag* stop = nullptr,
              std::atomic<std::size_t>* progress = nullptr);

private:
    // A column's lines numbered as the table's rows.
    class Column final : public LineSource {
    public:
        Column(const SpooledLines& lines, const RowNumbers& rows) : m_lines(lines), m_rows(rows) {}
        std::size_t lineCount() const override { return m_rows.size(); }
        std::string line(std::size_t i) const override { return m_lines.line(i); }
        std::size_t lineNumber(std::size_t i) const override { return m_rows.rowOf(i); }

    private:
        const SpooledLines& m_lines;
        const RowNumbers& m_rows;
    };

    SpooledLines m_pages, m_anchors, m_donors, m_acceptors;
    std::vector<std::unique_ptr<SpooledLines>> m_others;
    RowNumbers m_rows;
    std::size_t m_acceptorCount = 0;
    Column m_pageColumn, m_anchorColumn;
};

}  // namespace veldorik
