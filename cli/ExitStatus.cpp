/*
 * Settles which single status a run ends with by testing its causes in a fixed order, the first
 * that holds winning, and ends the program early on a bad command line.
 */
#include "ExitStatus.h"

#include <cstdlib>
#include <iostream>

namespace veldorik::cli {

int exitStatus(const RunEndCauses& causes) {
    if (causes.closedPipe) return kExitClosedPipe;
    if (causes.interrupted) return kExitInterrupted;
    if (causes.failed) return kExitFailed;
    if (causes.lost) return kExitLoss;
    // A run with both a loss and an untold channel has already returned 4 above; 5 still hides row
    // errors, which would give 3.
    if (causes.notifyFailed) return kExitNotifyFailed;
    if (causes.rowErrors) return kExitRowFailures;
    return kExitDone;
}

void usageError(const std::string& message, std::string_view command) {
    std::cerr << command << ": " << message << "\nTry '" << command << " --help'.\n";
    // std::exit flushes the C streams and runs static destructors, but the callers' local objects
    // are not destroyed.
    std::exit(kExitUsage);
}

}  // namespace veldorik::cli
