#pragma once

#include <memory>
#include <optional>

#include "CheckOptions.h"
#include "Input.h"
#include "report/ReportWriter.h"
#include "run/CheckRun.h"

namespace veldorik {
class HistoryStore;
class SearchBackend;
}  // namespace veldorik

namespace veldorik::cli {

// The report --report asks for, begun before the run, with the other columns of the table of
// links when there is one; null without --report, and when it cannot be begun (said on
// standard error).
std::unique_ptr<ReportWriter> openReport(const Options& options,
                                         const std::optional<LinkRows>& table);

// Writes the report once the run is over, with the paid queries and, when a history is kept,
// the earlier runs; false when it could not be written (said on standard error). True without
// --report.
bool finishReport(const Options& options, ReportWriter* report, const SearchBackend& backend,
                  const RunOutcome& outcome, HistoryStore* history);

}  // namespace veldorik::cli
