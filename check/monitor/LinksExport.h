#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/Message.h"
#include "monitor/TrackedLinks.h"

namespace veldorik {

// The monitor's links written out: as CSV (the checker's separator, formula-shaped cells made
// text) and as the report workbook, each under a temporary name in the file's folder and renamed
// over `path` once whole. nullopt when the file is written.
std::optional<Message> writeLinksCsv(const std::string& path,
                                     const std::vector<TrackedLink>& links);
std::optional<Message> writeLinksReport(const std::string& path,
                                        const std::vector<TrackedLink>& links);

// The header of the monitor's CSV.
std::vector<std::string> linksCsvHeader();

}  // namespace veldorik
