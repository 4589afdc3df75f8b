#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "base/Message.h"

namespace veldorik {

// A row of a table as its file holds it, before any column means anything.
struct TableRecord {
    std::size_t row = 0;  // as a spreadsheet shows it: the first row is 1
    std::vector<std::string> cells;  // UTF-8, the first column first; a missing cell is empty
};

// Where the rows of one file format come from, one at a time. A cell may come longer than
// kMaxLineLength characters (the reader that makes rows of them cuts it); a reader holds at most
// a few times that of one cell.
class TableRecords {
public:
    virtual ~TableRecords() = default;
    // The next row: true; false at the end of the table or when it cannot be read further
    // (error() then tells why).
    virtual bool next(TableRecord& record) = 0;
    const std::optional<Message>& error() const { return m_error; }

protected:
    bool fail(Message message) {
        if (!m_error) m_error = std::move(message);
        return false;
    }

private:
    std::optional<Message> m_error;
};

}  // namespace veldorik
