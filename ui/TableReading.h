#pragma once

#include <QString>
#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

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
};

// Reads the table at `path` (CSV in Windows-1251 with `cp1251`) a row at a time, counting the
// rows read in `progress`; a stop on `stop` ends it with no rows. Called on a worker thread.
LinkTableRead readLinkTable(const std::string& path, bool cp1251, const StopFlag& stop,
                            std::atomic<std::size_t>& progress);

// The lines of `lines` as a text box holds them, one after another.
QString joinedLines(const LineSource& lines);

}  // namespace veldorik
