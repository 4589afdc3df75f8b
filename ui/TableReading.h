#pragma once

#include <QString>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Message.h"
#include "table/LinkRows.h"

namespace veldorik {

class StopFlag;

// What reading a table into its form (LinkRows) gave the window: the rows (null when it could
// not be read, or the reading was stopped), why it could not be read, and what did not stop it
// (how many warnings, the first of them).
struct LinkTableRead {
    std::shared_ptr<const LinkRows> rows;
    std::optional<Message> error;
    std::size_t warnings = 0;
    std::optional<Message> firstWarning;
    // The header row as read; and whether no column of it was the donors' (the error then
    // says so), which the user may then choose among these headers.
    std::vector<std::string> headers;
    bool noDonorColumn = false;
};

// Reads the table at `path` (CSV in Windows-1251 with `cp1251`) a row at a time, its columns
// found by their names or as `columns` names them (as the checker's --column), counting the
// rows read in `progress`; a stop on `stop` ends it with no rows. Called on a worker thread.
LinkTableRead readLinkTable(const std::string& path, bool cp1251,
                            const std::vector<ColumnChoice>& columns, const StopFlag& stop,
                            std::atomic<std::size_t>& progress);

// The header row of the table at `path` (in `headers`; none, and `error` why, when it has none
// or cannot be read), read alone. Called on a worker thread.
LinkTableRead readTableHeaders(const std::string& path, bool cp1251);

// The lines of `lines` as a text box holds them, one after another.
QString joinedLines(const LineSource& lines);

}  // namespace veldorik
