#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "api/DeferredSettings.h"
#include "base/Message.h"
#include "base/Timing.h"
#include "net/Http.h"
#include "run/Proxy.h"
#include "search/SearchBackend.h"
#include "search/SearchSettings.h"

namespace veldorik {

class StopFlag;

// Makes the back end of settings.engine, the one place every front end gets one from. The
// html back end reads result pages through `http` (so that it keeps the proxy that client was
// given); an API back end brings its own HTTPS client, ended by `stop`, and waits on `sleeper`.
// An API back end's settings must be free of problems (settingsProblem). An API back end that
// waits for its hourly quota tells `onQuotaWait` until when (the time of day). With `deferred`
// (the cloud only) its queries are deferred operations, polled until done.
using QuotaWaitListener = std::function<void(std::chrono::system_clock::time_point until)>;
std::unique_ptr<SearchBackend> makeSearchBackend(const SearchSettings& settings, HttpGet& http,
                                                 const StopFlag* stop, Sleeper& sleeper,
                                                 QuotaWaitListener onQuotaWait = {},
                                                 std::optional<DeferredSettings> deferred = {});

// The "check the settings" button: one page query for a well-known page. ok when the service
// answered with a verdict; otherwise the message says what is wrong.
struct SettingsCheck {
    bool ok = false;
    Message message;
};
SettingsCheck checkSettings(SearchBackend& backend);

// The check as the settings dialog runs it: the settings' problems first, then the query made
// the way a run would make it, through the same proxy decision.
SettingsCheck checkSearchSettings(const SearchSettings& settings, const ProxyChoice& proxy,
                                  HttpGet& http, StopFlag& stop);

}  // namespace veldorik
