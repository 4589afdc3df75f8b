// The checker's side of the notifications: the settings read before the run, the channels told
// after it, and the test of the channels.
#include "Notify.h"

#include <algorithm>
#include <iostream>

#include "ExitStatus.h"
#include "Speech.h"
#include "history/HistoryFile.h"
#include "history/HistoryStore.h"
#include "notify/Notifier.h"

namespace veldorik::cli {
namespace {

constexpr std::string_view kTestCommand = "veldorik-check";

NotifyWay wayOf(std::string proxy) {
    NotifyWay way;
    way.proxy = std::move(proxy);
    if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) way.caFile = ca;
    way.language = language();
    return way;
}

// The result always holds a value, as a file that cannot be used ends the program here;
// testNotifyIfAsked dereferences it untested.
std::optional<NotifySettings> readOrExit(const std::string& path, std::string_view command) {
    std::string error;
    std::optional<NotifySettings> settings = readNotifySettings(path, error);
    if (!settings) {
        std::cerr << command << ": " << error << "\n";
        std::exit(kExitUsage);
    }
    return settings;
}

}  // namespace

std::optional<NotifySettings> readNotifyOrExit(const Options& options) {
    // Nullopt can only mean that --notify was not given, and notifyFailed reads it so.
    if (!options.notifyPath) return std::nullopt;
    return readOrExit(*options.notifyPath, "veldorik-check");
}

bool notifyFailed(const Options& options, const std::optional<NotifySettings>& settings,
                  HistoryStore* history, const RunOutcome& outcome, const RunSummary& summary,
                  const std::string& began) {
    // Nothing to tell is no failure, so the caller sees false.
    if (!settings || !history) return false;
    NotifyRequest request;
    request.digest = options.notifyDigest;
    request.report = options.reportPath.value_or("");
    request.live = options.live;
    request.rowErrors = summary.rowsWithErrors();
    request.runBegan = began;
    // As the search API goes: through the proxy the run kept.
    request.way = wayOf(outcome.proxy == ProxyUse::Through ? options.run.proxyAddress : "");
    std::vector<ChannelOutcome> outcomes;
    try {
        outcomes = notifyRun(*settings, *history, request);
    } catch (const HistoryError& e) {
        // The run is already over, so a history that fails now costs only the notification: it is
        // warned of and counted as a failed channel. Other exceptions pass through.
        std::cerr << "veldorik-check: warning: no notification: " << e.what() << "\n";
        return true;
    }
    bool allTold = true;
    // One channel's failure does not hide the others: with one sent and one failed, both lines are
    // printed and the result is true. An end that is neither Sent nor Failed is passed over in
    // silence and is no failure.
    for (const ChannelOutcome& o : outcomes) {
        if (o.end == ChannelOutcome::End::Failed) {
            allTold = false;
            std::cerr << "veldorik-check: warning: the " << o.channel
                      << " notification could not be sent: " << o.error
                      << "; its losses are told the next run\n";
        } else if (o.end == ChannelOutcome::End::Sent) {
            std::cerr << "veldorik-check: notified by " << o.channel << ": " << o.told
                      << (o.told == 1 ? " new loss\n" : " new losses\n");
        }
    }
    return !allTold;
}

std::optional<int> testNotifyIfAsked(int argc, char** argv) {
    // The whole line is searched before anything is parsed, so --proxy may come first; without
    // --test-notify the arguments are left untouched for the caller. `argc` must be at least 1, as
    // the search starts past the program's name.
    if (std::none_of(argv + 1, argv + argc,
                     [](const char* arg) { return std::string_view(arg) == "--test-notify"; }))
        return std::nullopt;
    std::optional<std::string> path;
    std::string proxy;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves `i` on to the value, so that the loop does not read it again as an option. An
        // option that comes last has no value and is a usage error.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) usageError(arg + " needs a value", kTestCommand);
            return argv[++i];
        };
        if (arg == "--test-notify") {
            path = value();
            if (path->empty()) usageError("--test-notify is empty", kTestCommand);
        } else if (arg == "--proxy") {
            proxy = value();
            if (proxy.find(':') == std::string::npos)
                usageError("--proxy wants HOST:PORT, not '" + proxy + "'", kTestCommand);
        } else {
            usageError("--test-notify goes with --proxy HOST:PORT only, not " + arg, kTestCommand);
        }
    }
    // `path` is set by now: the search found --test-notify, and had it been taken as the value of
    // --proxy, its lack of a colon would have ended the program.
    const std::optional<NotifySettings> settings = readOrExit(*path, "veldorik-check");
    bool all = true;
    for (const ChannelOutcome& o : testChannels(*settings, wayOf(proxy))) {
        if (o.end == ChannelOutcome::End::Sent) {
            std::cerr << "veldorik-check: the test message went by " << o.channel << "\n";
        } else {
            // Stricter than after a run: here an end other than Sent counts as a failure, since
            // the test is to show that each channel delivers.
            all = false;
            std::cerr << "veldorik-check: the test message could not go by " << o.channel << ": "
                      << o.error << "\n";
        }
    }
    return all ? kExitDone : kExitNotifyFailed;
}

}  // namespace veldorik::cli
