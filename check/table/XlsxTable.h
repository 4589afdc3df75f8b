#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "table/TableRecords.h"

namespace veldorik {

// Limits of what an XLSX table may cost, each one an error that names it.
inline constexpr std::size_t kMaxPartBytes = std::size_t{64} << 20;      // a part, unpacked
inline constexpr std::size_t kMaxSharedStrings = std::size_t{32} << 20;  // their text, held
inline constexpr std::size_t kMaxTableRows = 1'000'000;
// The last column (XFD) and row a sheet has: a reference past them is no cell.
inline constexpr std::size_t kSheetColumns = 16384;
inline constexpr std::size_t kSheetRows = 1'048'576;

// The rows of the first worksheet of an XLSX workbook that is not hidden (in the order of
// xl/workbook.xml, found through its relationships; chart sheets passed over), read with minizip
// and libxml2's xmlTextReader: the sheet streams, so that its length costs no memory; only its
// shared strings are held. A cell reads as a spreadsheet shows it unformatted: a shared or inline
// string as it is, a number in the shortest form that gives it back (a number in a date format, by
// the styles, as YYYY-MM-DD), a boolean as TRUE or FALSE, a formula by the value it last had. Rows
// and cells are placed by their references, so that an empty cell or row left out of the file keeps
// its place; a reference past the sheet's last column or row stops the reading. A sheet read that
// is not the workbook's first is told to `warn` (TableSheetChosen). An .ods archive or an OLE2 file
// (.xls, a workbook under a password) is told as such.
class XlsxRecords final : public TableRecords {
public:
    using Warn = std::function<void(const Message&)>;
    XlsxRecords(const std::string& path, std::string name, Warn warn = {});
    ~XlsxRecords() override;
    XlsxRecords(const XlsxRecords&) = delete;
    XlsxRecords& operator=(const XlsxRecords&) = delete;

    bool next(TableRecord& record) override;

    struct Workbook;  // the archive and what was read ahead of the sheet

private:
    bool start();

    std::string m_path;
    std::string m_name;
    Warn m_warn;
    std::unique_ptr<Workbook> m_book;
    bool m_started = false;
};

// Whether a number format shows a date: one of the built-in date formats (14-22, 45-47) or a
// format code with y, m, d, h or s outside quotes, brackets and escapes.
bool isDateFormat(int numFmtId, std::string_view code);

// A spreadsheet's day number as YYYY-MM-DD (the 1900 date system, or the 1904 one).
std::string serialDate(double serial, bool date1904);

// The column of a cell reference ("B3" -> 1, "AA10" -> 26); nullopt when it is none.
std::optional<std::size_t> referenceColumn(std::string_view reference);

// A cell reference as a cell's r attribute holds it ("B3"): its column and row counted from 0,
// or nullopt when it is none or lies past XFD1048576.
struct CellPlace {
    std::size_t column = 0, row = 0;
    bool operator==(const CellPlace&) const = default;
};
std::optional<CellPlace> cellReference(std::string_view reference);

// A column's letters (0 -> "A", 26 -> "AA").
std::string columnName(std::size_t column);

}  // namespace veldorik
