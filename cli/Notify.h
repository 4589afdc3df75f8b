#pragma once

#include <optional>

#include "CheckOptions.h"
#include "notify/NotifySettings.h"
#include "output/RowOutput.h"
#include "run/CheckRun.h"

namespace veldorik {
class HistoryStore;
}

namespace veldorik::cli {

// The channels --notify FILE names, read before the run begins; exits 2 saying what is wrong
// with FILE. Nullopt without --notify.
std::optional<NotifySettings> readNotifyOrExit(const Options& options);

// With --notify, once the run is over: tells the channels of what the run found (the run began
// at `began`, an isoUtc time) and says on standard error what each did; true when a channel
// failed. Without --notify (`settings` nullopt) or a history, nothing.
bool notifyFailed(const Options& options, const std::optional<NotifySettings>& settings,
                  HistoryStore* history, const RunOutcome& outcome, const RunSummary& summary,
                  const std::string& began);

// "veldorik-check --test-notify FILE [--proxy HOST:PORT]", when the command line names
// --test-notify: a test message on every channel, and the exit status; else nullopt.
std::optional<int> testNotifyIfAsked(int argc, char** argv);

}  // namespace veldorik::cli
