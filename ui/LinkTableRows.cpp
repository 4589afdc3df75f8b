/*
 * Reads a table of links into rows kept for the run, and into two texts, pages and anchors, for
 * the window's lists. Each cell passes through listLine before it is stored, so that matches can
 * later compare the lists with the rows line by line. The vectors of LinkTableRows run in
 * parallel: one index means the same table row in all of them.
 */
#include "LinkTableRows.h"

#include <algorithm>
#include <variant>

#include "base/Lines.h"
#include "base/StopFlag.h"
#include "table/LinkTable.h"

namespace veldorik {
namespace {

// A cell as one line of a list box: the box would split a line break inside it into lines of
// their own, and gives a no-break space back as a space; so the line the list holds is the
// line the run gets.
std::string listLine(const std::string& cell) {
    QString text = QString::fromStdString(cell);
    // Characters are replaced one for one, so a cell "a", CR, LF, "b" becomes "a", two spaces,
    // "b".
    for (QChar& c : text) {
        switch (c.unicode()) {
            case '\r':
            case '\n':
            case QChar::ParagraphSeparator:
            case QChar::LineSeparator:
            case 0xFDD0:
            case 0xFDD1:
            case QChar::Nbsp: c = QLatin1Char(' '); break;
            default: break;
        }
    }
    return std::string(cutLine(text.toStdString()));
}

QString joinedLines(const std::vector<std::string>& lines) {
    std::size_t size = 0;
    for (const std::string& line : lines) size += line.size() + 1;
    std::string text;
    text.reserve(size);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // No break follows the last line, as it would add an empty one to the list. An empty cell
        // keeps its place: "a", "", "b" give three lines.
        if (i) text += '\n';
        text += lines[i];
    }
    return QString::fromStdString(text);
}

}  // namespace

bool LinkTableRows::matches(const LineSource& listPages, const LineSource& listAnchors) const {
    if (listPages.lineCount() != pages.size()) return false;
    for (std::size_t i = 0; i < pages.size(); ++i)
        if (listPages.line(i) != pages[i]) return false;
    // Anchors may differ in empty lines at the end: "x" in the list matches "x", "" in the table.
    // This counts on line() giving an empty string past the list's end.
    const std::size_t lines = std::max(listAnchors.lineCount(), anchors.size());
    for (std::size_t i = 0; i < lines; ++i)
        if (listAnchors.line(i) != (i < anchors.size() ? anchors[i] : std::string())) return false;
    return true;
}

LinkTableRead readLinkTable(const std::string& path, bool cp1251, const StopFlag& stop,
                            std::atomic<std::size_t>& progress) {
    LinkTableRead read;
    TableOptions options;
    options.cp1251 = cp1251;
    // Only the first warning is kept, but all are counted.
    options.warn = [&read](const Message& warning) {
        if (read.warnings++ == 0) read.firstWarning = warning;
    };
    auto opened = LinkTable::open(path, std::move(options));
    if (auto* failure = std::get_if<Message>(&opened)) {
        read.error = std::move(*failure);
        return read;
    }
    LinkTable& table = *std::get<std::unique_ptr<LinkTable>>(opened);
    auto rows = std::make_shared<LinkTableRows>();
    rows->path = path;
    rows->otherHeaders = table.columns().otherHeaders();
    TableRow row;
    while (table.next(row)) {
        // A stopped read returns with neither rows nor an error, which tells it from a failure.
        if (stop.requested()) return read;
        rows->rows.push_back(row.row);
        rows->pages.push_back(listLine(row.donorListed));
        rows->anchors.push_back(listLine(row.anchor));
        rows->acceptors += !row.acceptor.empty();
        // Comes last because it empties the row's strings; the acceptor is counted just before.
        rows->links.push_back({std::move(row.donor), std::move(row.acceptor), std::move(row.others)});
        progress.store(rows->rows.size(), std::memory_order_relaxed);
    }
    // next() also ends the loop on a failure; the rows read so far are then dropped.
    if (table.error()) {
        read.error = *table.error();
        return read;
    }
    read.pagesText = joinedLines(rows->pages);
    read.anchorsText = joinedLines(rows->anchors);
    read.rows = std::move(rows);
    return read;
}

}  // namespace veldorik
