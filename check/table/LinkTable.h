#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/Message.h"
#include "search/LinkTerms.h"
#include "table/ColumnKinds.h"
#include "table/TableRecords.h"

namespace veldorik {

// A table of placed links: a header row, then a row a donor page. Read from CSV (or UTF-16 text
// with its byte-order mark) or from the first worksheet of an XLSX workbook that is not hidden, a
// row at a time, so that its length costs no memory. An .xls, an .ods or a workbook under a
// password is told as such.

// The names each column is known by, letter case, "ё"/"е" and surrounding spaces aside.
extern const std::vector<std::string_view> kDonorHeaders;
extern const std::vector<std::string_view> kAcceptorHeaders;
extern const std::vector<std::string_view> kAnchorHeaders;

// Which of the table's columns are which.
struct TableColumns {
    std::vector<std::string> headers;  // every header as written, trimmed
    std::size_t donor = 0;
    std::optional<std::size_t> acceptor, anchor;
    std::vector<std::size_t> others;  // the rest, in the table's order
    // Those of the others that are placement, warranty, price and exchange (ColumnKinds).
    TermColumns terms;
    // The headers of the other columns, in the order of TableRow::others.
    std::vector<std::string> otherHeaders() const;
};

struct TableRow {
    std::size_t row = 0;  // as the spreadsheet shows it: the header is row 1
    std::string donor;        // as written (with its scheme, if any): what the live check fetches
    std::string donorListed;  // as the page list would hold it: no scheme, no "www."
    std::string acceptor;     // empty: the row has none
    std::string anchor;
    std::vector<std::string> others;  // the other columns' values, as TableColumns::others
    LinkTerms terms;  // what its term columns say (a cell that cannot be read is none)
};

struct TableOptions {
    bool cp1251 = false;  // a CSV table in Windows-1251 (XLSX is always Unicode)
    // Told of each thing that does not stop the reading: a row without a donor page, a cell
    // cut to kMaxLineLength characters.
    std::function<void(const Message&)> warn;
    // The columns the user named by kind (--column), over the names each kind is known by.
    std::vector<ColumnChoice> columns;
    // Told of the header row as read (each header trimmed), before its columns are looked for:
    // what a front end offers to choose from when no column of donors is found.
    std::function<void(const std::vector<std::string>&)> headersRead;
};

// A page as the lists hold it: the scheme ("https://") and a leading "www." taken off, the
// surrounding spaces too.
std::string listedPage(std::string_view donor);

class LinkTable {
public:
    // Opens the table and reads its header. XLSX when the name ends in .xlsx or .xlsm or the
    // file begins as a zip archive does; CSV otherwise ("-": standard input, CSV). `warn` of the
    // options hears of a sheet read that is not the workbook's first too.
    static std::variant<std::unique_ptr<LinkTable>, Message> open(const std::string& path,
                                                                  TableOptions options);
    // The same over rows from elsewhere; `name` names the table in messages.
    static std::variant<std::unique_ptr<LinkTable>, Message> over(
        std::unique_ptr<TableRecords> records, std::string name, TableOptions options);

    const TableColumns& columns() const { return m_columns; }
    // The next row with a donor page: true; false at the end of the table or when it cannot be
    // read further (error() then tells why). Rows with no cell filled are passed over quietly.
    bool next(TableRow& row);
    const std::optional<Message>& error() const { return m_records->error(); }

private:
    LinkTable(std::unique_ptr<TableRecords> records, std::string name, TableOptions options)
        : m_records(std::move(records)), m_name(std::move(name)), m_options(std::move(options)) {}
    std::string cell(const TableRecord& record, std::size_t column);
    // The row's terms from its other columns, a cell that cannot be read told to `warn`.
    void readRowTerms(TableRow& row);

    std::unique_ptr<TableRecords> m_records;
    std::string m_name;
    TableOptions m_options;
    TableColumns m_columns;
};

}  // namespace veldorik
