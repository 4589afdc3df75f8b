#pragma once

#include <string>
#include <string_view>

namespace veldorik::cli {

// The checker's exit statuses, as its help and its manual's table give them.
inline constexpr int kExitDone = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRowFailures = 3;
inline constexpr int kExitLoss = 4;
inline constexpr int kExitNotifyFailed = 5;  // a notification could not be sent
inline constexpr int kExitInterrupted = 130;
inline constexpr int kExitClosedPipe = 141;  // what a shell shows for a process ended by SIGPIPE

// What a run's status is decided from, each as the run found it.
struct RunEndCauses {
    bool closedPipe = false;   // the reader of standard output went away
    bool interrupted = false;  // a Ctrl+C or SIGTERM stopped the run
    bool failed = false;       // a failed request or write, or an error of the program's own
    bool lost = false;         // with --fail-on-loss: a page or a link lost since its last check
    bool rowErrors = false;    // some check reads "ошибка: ..."
    bool notifyFailed = false;  // with --notify: a channel could not be told
};

// The status of a run: when more than one cause holds, the first of 141, 130, 1, 4, 5, 3, 0.
int exitStatus(const RunEndCauses& causes);

// Tells on standard error what is wrong with the command line of `command` ("veldorik-check",
// "veldorik-check history") and where its help is, then ends the program with kExitUsage.
[[noreturn]] void usageError(const std::string& message,
                             std::string_view command = "veldorik-check");

}  // namespace veldorik::cli
