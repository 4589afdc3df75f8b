#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>

#include "api/ApiSearch.h"
#include "run/CheckRun.h"

namespace veldorik {

// The command line's choice of search back end and its settings.
struct EngineOptions {
    SearchSettings settings;
    std::optional<std::string> keyFile;
    bool pauseGiven = false;        // --pause-max was given
    std::set<std::string> apiOnly;  // options given that only the API back ends use
};

// The help text of these options.
std::string engineHelp();

// Takes `arg` when it is one of these options, reading its value through `value`; a bad value
// goes to `usageError` (which does not return).
bool parseEngineOption(const std::string& arg, const std::function<std::string()>& value,
                       EngineOptions& options,
                       const std::function<void(const std::string&)>& usageError);

// Once every argument is read: reads the key (VELDORIK_API_KEY or the key file), checks the
// settings, and turns the pause off for the API back ends unless --pause-max was given.
// Returns what is wrong, for a usage error.
std::optional<std::string> finishEngineOptions(EngineOptions& options, RunOptions& run);

}  // namespace veldorik
