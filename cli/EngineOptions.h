#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "api/DeferredSettings.h"
#include "search/SearchSettings.h"

namespace veldorik {

// The command line's choice of search back end and its settings.
struct EngineOptions {
    SearchSettings settings;
    std::optional<std::string> keyFile;
    std::optional<std::string> tokenFile;
    // Settings given that the back end leaves out, said on standard error before the run.
    std::vector<std::string> warnings;
    std::set<std::string> apiOnly;  // options given that only the API back ends use
    double pricePerThousand = kDefaultPricePerThousand;  // rubles for 1,000 paid queries
    bool perHourGiven = false;  // --per-hour; otherwise deferred queries have their own quota
    bool priceGiven = false;  // --price; otherwise deferred queries have their own price
    unsigned maxInFlight = 4;  // queries in flight at once
    std::optional<DeferredSettings> deferred;  // --deferred: queries as deferred operations
    DeferredSettings deferredSettings;         // --operations-url, --poll-every
    bool deferredSettingsGiven = false;
    bool deferredWaitGiven = false;  // --deferred-wait
};

// What a paid run is told before it begins: the most queries it may send and their price.
std::string costNotice(std::size_t mostQueries, std::size_t lines, double pricePerThousand);

// The help text of these options.
std::string engineHelp();

// Takes `arg` when it is one of these options, reading its value through `value`; a bad value
// goes to `usageError` (which does not return).
bool parseEngineOption(const std::string& arg, const std::function<std::string()>& value,
                       EngineOptions& options,
                       const std::function<void(const std::string&)>& usageError);

// Once every argument is read: reads the key (VELDORIK_API_KEY or the key file) and, for the
// cloud, the IAM token (VELDORIK_IAM_TOKEN or the token file), and checks the settings. Returns
// what is wrong, for a usage error.
std::optional<std::string> finishEngineOptions(EngineOptions& options);

}  // namespace veldorik
