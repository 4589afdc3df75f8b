#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ApiSearch.h"
#include "CheckRun.h"

namespace veldorik {

class StopFlag;

// The command line's choice of search back end and its settings.
struct EngineOptions {
    SearchSettings settings;
    std::optional<std::string> keyFile;
    bool pauseGiven = false;       // --pause-max was given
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

// The API back end and what it runs on; no back end for html.
class EngineRuntime {
public:
    EngineRuntime(const EngineOptions& options, const StopFlag& stop, Sleeper& sleeper);
    ~EngineRuntime();
    SearchBackend* backend() { return m_search.get(); }

private:
    SteadyClock m_clock;
    std::unique_ptr<ApiClient> m_client;
    std::unique_ptr<ApiSearch> m_search;
};

}  // namespace veldorik
