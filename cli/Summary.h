#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "CheckOptions.h"
#include "ExitStatus.h"
#include "Output.h"
#include "Resume.h"
#include "output/RowOutput.h"
#include "run/CheckRun.h"

namespace veldorik::cli {

// Says on standard error why the run ended, when it did not end done, and gives what its
// status is decided from (the reader of standard output gone aside).
RunEndCauses tellRunEnd(const Options& options, const RunOutcome& outcome, const std::string& fault,
                        const RowWriter& grid, const OutputFile& out);

// Rows that had the live check asked and nothing to look for are counted, so that their
// "не проверялась" is not taken for a link that is not there.
void tellLiveWithoutTarget(const RunOutcome& outcome);

// The summary of what the run did, on standard error.
void tellSummary(const RunSummary& counted, const RunOutcome& outcome, bool deferred,
                 std::size_t rowsAsked, const std::optional<ResumedFile>& resumed,
                 std::chrono::steady_clock::time_point started);

}  // namespace veldorik::cli
