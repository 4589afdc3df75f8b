#pragma once

#include <optional>
#include <string>

#include "output/RowOutput.h"

namespace veldorik {
class HistoryStore;
}

namespace veldorik::cli {

class OutputFile;

// "veldorik-check history --lost": the losses not dealt with (still lost, and not marked dealt
// with in the monitor), oldest first; of one page, or lost since a time, when asked. False when
// a write failed. Throws HistoryError.
// The CSV's header of --lost, with its byte-order mark.
std::string lostCsvHeader();
bool showLosses(HistoryStore& store, OutputFormat format, const std::optional<std::string>& page,
                const std::optional<std::string>& since, OutputFile& out);

}  // namespace veldorik::cli
