#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run/CheckRun.h"
#include "table/LinkRows.h"

namespace veldorik::cli {

// The lines of a list, kept in a temporary file (LineSpool) and read back as the run asks
// them, so that a list of a million addresses costs no more memory than one of a hundred.
using ListLines = SpooledLines;

// Reads a table of links (LinkTable: CSV, in Windows-1251 with `cp1251`, or XLSX) into `table`
// (LinkRows: each cell under the list rule).
// Its warnings (rows without a donor page, cells cut) are said on standard error, the first few
// of each kind by row and then a count. Returns false with `error` set when the table cannot be
// used.
struct TableReading {
    bool cp1251 = false;
    std::vector<ColumnChoice> columns;  // --column: the columns named by kind
};
bool readTable(const std::string& path, const TableReading& reading, LinkRows& table,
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
