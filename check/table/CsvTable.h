#pragma once

#include <csv.h>

#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "base/Utf8.h"
#include "table/OtherFormats.h"
#include "table/TableRecords.h"
#include "table/Utf16Text.h"

namespace veldorik {

// The rows of a CSV table, read with libcsv a block at a time: UTF-8 (a leading byte-order mark
// dropped) or Windows-1251; fields separated by ';', ',' or a tab, whichever of them the header
// line holds most of (';' first on a tie, then the tab); RFC 4180 quoting, a quoted field
// spanning lines included. Rows are numbered as a spreadsheet numbers them (the header is 1, an
// empty line is a row).
// A row that runs past kMaxLineBytes stops the reading, so that a device such as /dev/zero or a
// binary file costs no more than that; so does a quote never closed (at the end, naming the row
// it opened in). A file that begins with a UTF-16 byte-order mark (Excel's "Unicode text") is
// read as UTF-16 whatever `cp1251` says, its rows numbered in the text it decodes to; an OLE2
// file (.xls, a workbook under a password) is told as such.
class CsvRecords final : public TableRecords {
public:
    // `name` names the file in messages; "-" reads standard input.
    CsvRecords(const std::string& path, std::string name, bool cp1251);
    ~CsvRecords() override;
    CsvRecords(const CsvRecords&) = delete;
    CsvRecords& operator=(const CsvRecords&) = delete;

    bool next(TableRecord& record) override;

private:
    bool readMore();
    bool settle();
    bool take(const char* data, std::size_t size);
    bool takeText(std::string_view text);
    bool finish();
    bool feed(const char* data, std::size_t size);
    bool chooseSeparator();
    static void onField(void* data, std::size_t size, void* self);
    static void onRecordEnd(int c, void* self);

    std::string m_name;
    bool m_cp1251;
    int m_fd = -1;
    bool m_ownsFd = false;
    bool m_ended = false;
    std::string m_lead;  // the first bytes, held until they tell what the file is
    bool m_settled = false;
    std::unique_ptr<Utf16Decoder> m_utf16;
    std::unique_ptr<OleKind> m_ole;
    csv_parser m_parser{};
    bool m_parserReady = false;
    std::string m_headLine;  // the first line, held until the separator is chosen
    bool m_separatorChosen = false;
    std::size_t m_bomBytes = 0;  // of a leading byte-order mark seen so far
    bool m_atStart = true;
    std::size_t m_rowBytes = 0;  // since the last row ended
    Utf8Check m_utf8;
    std::size_t m_rows = 0;  // ended so far
    bool m_afterCr = false;  // the last row ended at a CR
    TableRecord m_current;
    std::deque<TableRecord> m_ready;
};

}  // namespace veldorik
