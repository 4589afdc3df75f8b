#pragma once

#include <memory>
#include <string>
#include <vector>

#include "CheckOptions.h"
#include "run/RunPlan.h"

namespace veldorik {
class HistoryStore;
}

namespace veldorik::cli {

// The run prepared by every check that can refuse it before anything is written (the files'
// identities, the output's lock, the deferred journal): exits 2 saying why when one refuses.
// Kept until the process ends, std::exit included, so that the lock lasts the run's life and a
// run refused later (std::exit) lets the output it made go with it.
PreparedRun& prepareRunOrExit(const Options& options);

// The history the run keeps its rows in, opened (or made) and checked, the run not yet begun in
// it; exits 2 when it cannot be, a file that is not ours included. Null with --no-history.
std::unique_ptr<HistoryStore> openHistoryOrExit(const Options& options);

// Begins the run in the history: the first thing a run writes. `resumes`: the run goes on with
// the rows its results file holds; `otherHeaders`: the headers of the table's other columns,
// kept with the run for its report. Exits 2 when it cannot be begun.
void beginHistoryRun(const Options& options, HistoryStore& history, bool resumes,
                     const std::vector<std::string>& otherHeaders);

}  // namespace veldorik::cli
