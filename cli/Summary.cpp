// What the checker says on standard error once the run is over: why it ended, and what it did.
#include "Summary.h"

#include <iostream>

#include "base/ErrorText.h"
#include "base/Message.h"
#include "Speech.h"

namespace veldorik::cli {

// Says on standard error why the run ended, when it did not end done, and gives what its
// status is decided from (the reader of standard output gone aside).
RunEndCauses tellRunEnd(const Options& options, const RunOutcome& outcome, const std::string& fault,
                        const cli::RowWriter& grid, const cli::OutputFile& out) {
    RunEndCauses causes;
    const RunSummary& counted = grid.summary();
    if (grid.writeFailed()) {
        std::cerr << "veldorik-check: cannot write " << out.name() << ": "
                  << systemErrorText(out.error()) << "\n";
        causes.failed = true;
    } else if (!fault.empty()) {
        std::cerr << "veldorik-check: failed on an error of its own: " << fault << "\n";
        causes.failed = true;
    } else if (!grid.historyFailure().empty()) {
        std::cerr << "veldorik-check: " << grid.historyFailure() << "\n";
        causes.failed = true;
    } else if (outcome.end == RunEnd::Done) {
        const bool lost = counted.pagesLost() + counted.linksLost() + counted.liveLinksLost() > 0;
        causes.lost = options.failOnLoss && lost;
        causes.rowErrors = outcome.rowFailures > 0;
    } else if (outcome.end == RunEnd::Stopped) {
        std::cerr << "veldorik-check: interrupted after " << outcome.rowsDone << " rows\n";
        causes.interrupted = true;
    } else {
        std::cerr << "veldorik-check: line " << outcome.line << " (" << outcome.page
                  << "): " << messageText(outcome.failure, language()) << "\n";
        causes.failed = true;
    }
    return causes;
}

// The summary of what the run did, on standard error.
void tellSummary(const RunSummary& counted, const RunOutcome& outcome, bool deferred,
                 std::size_t rowsAsked, const std::optional<ResumedFile>& resumed,
                 std::chrono::steady_clock::time_point started) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    RunSummary summary = counted;
    summary.setRequests(outcome.requests);
    if (outcome.paidQueries)
        summary.setPaidQueries(outcome.paidQueries->sent, outcome.paidQueries->askingEverything);
    if (deferred)
        summary.setDeferred(outcome.deferred ? outcome.deferred->submitted : 0,
                            outcome.deferred ? outcome.deferred->collected : 0,
                            outcome.deferred ? outcome.deferred->givenUp : 0);
    std::cerr << "veldorik-check: " << summary.text(rowsAsked, elapsed);
    if (resumed) std::cerr << " (" << resumed->done.doneCount() << " rows done before)";
    std::cerr << "\n";
}

// Rows that had the live check asked and nothing to look for are counted, so that their
// "не проверялась" is not taken for a link that is not there.
void tellLiveWithoutTarget(const RunOutcome& outcome) {
    if (outcome.liveWithoutTarget == 0) return;
    std::cerr << "veldorik-check: warning: " << outcome.liveWithoutTarget
              << (outcome.liveWithoutTarget == 1 ? " row has" : " rows have")
              << " neither an acceptor nor --target: the live check was not made there\n";
}

}  // namespace veldorik::cli
