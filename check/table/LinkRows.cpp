/*
 * Copies a table of links into parallel blocks of lines, one block per column, and compares lists
 * with what was copied. fill takes the column layout from the table first, then hands each row to
 * add, which puts one line into every block. A single index therefore finds the whole row again in
 * link.
 */
#include "table/LinkRows.h"

#include <algorithm>
#include <cstdint>
#include <limits>

#include "base/ListLine.h"
#include "base/StopFlag.h"

namespace veldorik {

bool SpooledLines::add(std::string_view line) {
    if (m_lines.bytes() + line.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    m_lines.add(line);
    return true;
}

LinkRows::LinkRows() : m_pageColumn(m_pages, m_rows), m_anchorColumn(m_anchors, m_rows) {}

LineLink LinkRows::link(std::size_t i) const {
    LineLink link;
    link.donor = m_donors.line(i);
    link.acceptor = m_acceptors.line(i);
    for (const auto& column : m_others) link.others.push_back(column->line(i));
    // Read again from the other columns, quietly: their warnings were said as the table was read.
    if (termColumns.any())
        link.terms = readTerms(termColumns, [&](std::size_t at) {
            return at < link.others.size() ? link.others[at] : std::string();
        });
    return link;
}

bool LinkRows::matches(const LineSource& listPages, const LineSource& listAnchors) const {
    const std::size_t lines = lineCount();
    if (listPages.lineCount() != lines) return false;
    for (std::size_t i = 0; i < lines; ++i)
        if (listPages.line(i) != m_pages.line(i)) return false;
    const std::size_t anchorLines = std::max(listAnchors.lineCount(), lines);
    for (std::size_t i = 0; i < anchorLines; ++i)
        if (listAnchors.line(i) != m_anchors.line(i)) return false;
    return true;
}

bool LinkRows::add(const TableRow& row) {
    // otherHeaders must be set before the first row, as a block made later would start out of step
    // with the rest.
    while (m_others.size() < otherHeaders.size())
        m_others.push_back(std::make_unique<SpooledLines>());
    const std::string acceptor = listLine(row.acceptor);
    bool fits = m_pages.add(listLine(row.donorListed)) && m_anchors.add(listLine(row.anchor)) &&
                m_donors.add(listLine(row.donor)) && m_acceptors.add(acceptor);
    // A row short of cells gets empty lines, which keeps line i the same row in each block. After
    // a refusal && adds nothing more, though the row is still numbered.
    for (std::size_t c = 0; c < m_others.size(); ++c)
        fits = fits && m_others[c]->add(c < row.others.size() ? listLine(row.others[c]) : "");
    m_rows.add(row.row);
    m_acceptorCount += !acceptor.empty();
    return fits;
}

LinkRows::Fill LinkRows::fill(LinkTable& table, const StopFlag* stop,
                              std::atomic<std::size_t>* progress) {
    otherHeaders = table.columns().otherHeaders();
    acceptorColumn = table.columns().acceptor.has_value();
    termColumns = table.columns().terms;
    TableRow row;
    while (table.next(row)) {
        // On a stop the row just read is dropped; those added before it stay.
        if (stop && stop->requested()) return Fill::Stopped;
        if (!add(row)) return Fill::TooLarge;
        if (progress) progress->store(lineCount(), std::memory_order_relaxed);
    }
    return Fill::Read;
}

}  // namespace veldorik
