#pragma once

#include <QString>

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Message.h"
#include "run/CheckRun.h"
#include "search/RowResult.h"

namespace veldorik {

class StopFlag;

// A table of links as the window keeps it beside its two lists: line i of the lists is the
// table's row rows[i], whose page and anchor fill the lists and whose LineLink (the donor as
// written, the acceptor, the other columns) goes to a run over those lists.
struct LinkTableRows {
    std::string path;                       // the table's file, as opened
    std::vector<std::string> otherHeaders;  // the table's other columns, in its order
    std::vector<std::size_t> rows;          // the table's row of each line (the header is row 1)
    std::vector<LineLink> links;
    // The lines as the lists hold them: each page as the lists would hold it, each anchor.
    std::vector<std::string> pages, anchors;
    std::size_t acceptors = 0;  // rows with an acceptor of their own

    // Whether the lists still say what the table said: the same pages, line for line, and the
    // same anchors (a line past a list's end reads as empty).
    bool matches(const LineSource& pages, const LineSource& anchors) const;
};

// What reading a table gave: its rows (null when it could not be read, or the reading was
// stopped), why it could not be read, and what did not stop it (how many warnings, the first of
// them); the lists' texts to show.
struct LinkTableRead {
    std::shared_ptr<const LinkTableRows> rows;
    std::optional<Message> error;
    std::size_t warnings = 0;
    std::optional<Message> firstWarning;
    QString pagesText, anchorsText;
};

// Reads the table at `path` (CSV in Windows-1251 with `cp1251`) a row at a time, counting the
// rows read in `progress`; a stop on `stop` ends it with no rows. Called on a worker thread.
LinkTableRead readLinkTable(const std::string& path, bool cp1251, const StopFlag& stop,
                            std::atomic<std::size_t>& progress);

// A run's page list over a table: the lines typed in the list, numbered as the table's rows.
class TablePages final : public LineSource {
public:
    TablePages(std::vector<std::string> lines, std::shared_ptr<const LinkTableRows> table)
        : m_lines(std::move(lines)), m_table(std::move(table)) {}
    std::size_t lineCount() const override { return m_lines.size(); }
    std::string line(std::size_t i) const override {
        return i < m_lines.size() ? m_lines[i] : std::string();
    }
    std::size_t lineNumber(std::size_t i) const override {
        return i < m_table->rows.size() ? m_table->rows[i] : i + 1;
    }

private:
    std::vector<std::string> m_lines;
    std::shared_ptr<const LinkTableRows> m_table;
};

// Each line's LineLink, as the table gave it.
class TableLinks final : public LinkSource {
public:
    explicit TableLinks(std::shared_ptr<const LinkTableRows> table) : m_table(std::move(table)) {}
    LineLink link(std::size_t i) const override {
        return i < m_table->links.size() ? m_table->links[i] : LineLink();
    }

private:
    std::shared_ptr<const LinkTableRows> m_table;
};

}  // namespace veldorik
