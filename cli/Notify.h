#pragma once

#include <optional>

#include "CheckOptions.h"
#include "notify/NotifySettings.h"
#include "run/CheckRun.h"

namespace veldorik {
class HistoryStore;
}

namespace veldorik::cli {

// The channels --notify FILE names, read before the run begins; exits 2 saying what is wrong
// with FILE. Nullopt without --notify.
std::optional<NotifySettings> readNotifyOrExit(const Options& options);

// Tells the channels of what the run found (the run began at `began`, an isoUtc time) and says
// on standard error what each did; false when a channel failed.
bool notifyAfterRun(const Options& options, const NotifySettings& settings, HistoryStore& history,
                    const RunOutcome& outcome, std::size_t rowErrors, const std::string& began);

// "veldorik-check --test-notify FILE [--proxy HOST:PORT]": a test message on every channel.
// Returns the exit status.
int testNotifyCommand(int argc, char** argv);

}  // namespace veldorik::cli
