/*
 * Turns the raw records of a workbook or a CSV file into rows of links. open picks the reader by
 * the file's name or first bytes, and over takes the first record that is not blank as the header
 * and settles which column is which. Each call of next then pulls records until one has a donor,
 * taking its cells through cell, which cuts overlong text. Warnings go to the caller's callback
 * and do not stop the reading; a failure of the reader ends it and is kept there for error().
 */
#include "table/LinkTable.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "base/Ascii.h"
#include "base/Lines.h"
#include "live/Words.h"
#include "table/CsvTable.h"
#include "table/XlsxTable.h"

namespace veldorik {

const std::vector<std::string_view> kDonorHeaders = {
    "Страница", "Донор", "URL донора", "Где размещена", "Page", "Donor", "Source URL", "live_link"};
const std::vector<std::string_view> kAcceptorHeaders = {
    "Акцептор", "Куда ведёт", "Целевая страница", "Target", "Target URL", "Acceptor",
    "target_url"};
const std::vector<std::string_view> kAnchorHeaders = {"Анкор", "Текст ссылки", "Anchor",
                                                      "target_anchor"};

namespace {

// Strips only these four ASCII characters, so a no-break space stays. The result is a view into
// `text` and must be copied before that string goes.
std::string_view trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return text;
}

std::string quotedList(const auto& texts) {
    std::string out;
    for (const auto& t : texts) {
        if (std::string_view(t).empty()) continue;
        out += (out.empty() ? "\"" : ", \"") + std::string(t) + "\"";
    }
    return out.empty() ? std::string("none") : out;
}

bool looksLikeWorkbook(const std::string& path) {
    const std::string lower = lowerAscii(path);
    if (lower.ends_with(".xlsx") || lower.ends_with(".xlsm")) return true;
    // Standard input is never opened here: bytes read to look for the signature would be lost to
    // the reader.
    if (path == "-") return false;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A file that cannot be opened counts as no workbook, which leaves it to the CSV reader.
    if (fd < 0) return false;
    char magic[4] = {};
    const bool zip = ::read(fd, magic, 4) == 4 && std::string_view(magic, 4) == "PK\x03\x04";
    ::close(fd);
    return zip;
}

}  // namespace

std::vector<std::string> TableColumns::otherHeaders() const {
    std::vector<std::string> out;
    for (std::size_t i : others) out.push_back(headers[i]);
    return out;
}

std::string listedPage(std::string_view donor) {
    donor = trimmed(donor);
    if (const std::size_t sep = donor.find("://");
        sep != std::string_view::npos && sep < donor.find_first_of("/?#"))
        donor.remove_prefix(sep + 3);
    if (donor.size() > 4 && equalsNoCase(donor.substr(0, 4), "www.")) donor.remove_prefix(4);
    return std::string(donor);
}

std::variant<std::unique_ptr<LinkTable>, Message> LinkTable::open(const std::string& path,
                                                                  TableOptions options) {
    const std::string name = path == "-" ? std::string("standard input") : path;
    std::unique_ptr<TableRecords> records;
    if (looksLikeWorkbook(path)) records = std::make_unique<XlsxRecords>(path, name, options.warn);
    else records = std::make_unique<CsvRecords>(path, name, options.cp1251);
    return over(std::move(records), name, std::move(options));
}

std::variant<std::unique_ptr<LinkTable>, Message> LinkTable::over(
    std::unique_ptr<TableRecords> records, std::string name, TableOptions options) {
    std::unique_ptr<LinkTable> table(
        new LinkTable(std::move(records), std::move(name), std::move(options)));
    TableRecord header;
    bool found = false;
    // `found` is tested first, so that the record after the header is left for next.
    while (!found && table->m_records->next(header))
        found = std::any_of(header.cells.begin(), header.cells.end(),
                            [](const std::string& c) { return !trimmed(c).empty(); });
    // An error goes first, since a reader that failed also ends without a header.
    if (!found && table->error()) return *table->error();
    if (!found) return Message(Message::Id::TableNoHeader, {table->m_name});

    TableColumns& columns = table->m_columns;
    for (std::size_t i = 0; i < header.cells.size(); ++i)
        columns.headers.emplace_back(trimmed(table->cell(header, i)));
    if (table->m_options.headersRead) table->m_options.headersRead(columns.headers);
    const std::vector<ColumnChoice>& chosen = table->m_options.columns;
    std::optional<ColumnChoice> missing;
    const auto donor =
        findKindColumn(columns.headers, chosen, ColumnKind::Donor, kDonorHeaders, missing);
    // Checked before the missing donor, so that a column the user named and the table lacks is
    // reported as that.
    if (missing) return noChosenColumn(table->m_name, *missing, columns.headers);
    if (!donor)
        return Message(Message::Id::TableNoDonorColumn,
                       {table->m_name, quotedList(columns.headers), quotedList(kDonorHeaders)});
    columns.donor = *donor;
    columns.acceptor =
        findKindColumn(columns.headers, chosen, ColumnKind::Acceptor, kAcceptorHeaders, missing);
    columns.anchor =
        findKindColumn(columns.headers, chosen, ColumnKind::Anchor, kAnchorHeaders, missing);
    for (std::size_t i = 0; i < columns.headers.size(); ++i)
        if (i != columns.donor && i != columns.acceptor && i != columns.anchor)
            columns.others.push_back(i);
    columns.terms = findTermColumns(columns.headers, chosen, {}, missing);
    // From here the terms are positions in `others`, not in the table: with the donor at 0, the
    // anchor at 1 and a price at 2, `others` is {2} and the price is at 0.
    columns.terms = amongOthers(columns.terms, columns.others);
    if (missing) return noChosenColumn(table->m_name, *missing, columns.headers);
    return table;
}

std::string LinkTable::cell(const TableRecord& record, std::size_t column) {
    // Rows may be shorter than the header; the cells they lack read as empty.
    if (column >= record.cells.size()) return {};
    const std::string& text = record.cells[column];
    const std::string_view kept = cutLine(text);
    if (kept.size() < text.size() && m_options.warn) {
        const std::string header = column < m_columns.headers.size()
                                       ? m_columns.headers[column]
                                       : std::to_string(column + 1);
        m_options.warn(Message(Message::Id::TableCellCut,
                               {m_name, std::to_string(record.row), header,
                                std::to_string(kMaxLineLength)}));
    }
    return std::string(kept);
}

void LinkTable::readRowTerms(TableRow& row) {
    if (!m_columns.terms.any()) return;
    // Needs row.others filled already. It holds a value for each of the table's other columns,
    // empty ones included, so `at` needs no check.
    row.terms = readTerms(
        m_columns.terms, [&](std::size_t at) { return row.others[at]; },
        [&](std::size_t at) {
            if (!m_options.warn) return;
            m_options.warn(Message(Message::Id::TableCellUnreadable,
                                   {m_name, std::to_string(row.row),
                                    m_columns.headers[m_columns.others[at]], row.others[at]}));
        });
}

bool LinkTable::next(TableRow& row) {
    TableRecord record;
    while (m_records->next(record)) {
        if (std::all_of(record.cells.begin(), record.cells.end(),
                        [](const std::string& c) { return trimmed(c).empty(); }))
            continue;
        // Callers pass the same row again and again; without the reset `others` would grow with
        // each one.
        row = TableRow();
        row.row = record.row;
        // The string from cell lives until the end of this statement, long enough for the trimmed
        // view to be copied into the row.
        row.donor = trimmed(cell(record, m_columns.donor));
        if (row.donor.empty()) {
            if (m_options.warn)
                m_options.warn(
                    Message(Message::Id::TableDonorEmpty, {m_name, std::to_string(record.row)}));
            continue;
        }
        row.donorListed = listedPage(row.donor);
        if (m_columns.acceptor) row.acceptor = trimmed(cell(record, *m_columns.acceptor));
        // The anchor, like the other columns, keeps its surrounding spaces, unlike the donor and
        // the acceptor.
        if (m_columns.anchor) row.anchor = cell(record, *m_columns.anchor);
        for (std::size_t i : m_columns.others) row.others.push_back(cell(record, i));
        readRowTerms(row);
        return true;
    }
    return false;
}

}  // namespace veldorik
