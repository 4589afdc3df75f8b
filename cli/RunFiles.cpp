/*
 * Prepares the files of a run and starts its history, ending the process with the usage status
 * when a step is refused. The options are first turned into a RunRequest naming each file, which
 * prepareRun judges as a whole. The history is then opened, and beginHistoryRun records the run's
 * description in it. Both history steps turn a HistoryError into a message and an exit, so callers
 * go on only after success.
 */
#include "RunFiles.h"

#include <filesystem>
#include <iostream>
#include <optional>

#include "ExitStatus.h"
#include "base/DataFolder.h"
#include "history/HistoryStore.h"

namespace veldorik::cli {
namespace {

// What the run reads, keeps and writes, by the names its options give them.
RunRequest runRequestOf(const Options& o) {
    RunRequest request;
    if (o.linksPath) request.reads.push_back({"--links", *o.linksPath});
    if (!o.pagesPath.empty()) request.reads.push_back({"PAGES", o.pagesPath});
    if (o.anchorsPath) request.reads.push_back({"ANCHORS", *o.anchorsPath});
    if (o.engine.keyFile) request.reads.push_back({"--api-key-file", *o.engine.keyFile});
    if (o.engine.tokenFile) request.reads.push_back({"--iam-token-file", *o.engine.tokenFile});
    if (o.notifyPath) request.reads.push_back({"--notify", *o.notifyPath});
    if (!o.noHistory) {
        const std::string path = o.historyPath.value_or(HistoryStore::defaultPath());
        // An empty default path means no home folder was found; the request then carries no
        // history, and openHistoryOrExit is what turns such a run down.
        if (!path.empty()) {
            request.history = RunFile{o.historyPath ? "--history" : "the history", path};
        request.checkHistory = true;
        }
    }
    if (o.outputPath) request.writes.push_back({"-o", *o.outputPath});
    if (o.reportPath) request.writes.push_back({"--report", *o.reportPath});
    request.output = o.outputPath;
    request.deferred = o.engine.deferred.has_value();
    request.resume = o.resume;
    return request;
}

}  // namespace

// The static object outlives this call, and the reference returned points into it. Calling again
// would replace the prepared run behind a reference handed out earlier.
PreparedRun& prepareRunOrExit(const Options& options) {
    static std::optional<PreparedRun> prepared;
    auto made = prepareRun(runRequestOf(options));
    if (auto* refused = std::get_if<RunRefusal>(&made)) {
        std::cerr << "veldorik-check: " << *refused << "\n";
        std::exit(kExitUsage);
    }
    prepared.emplace(std::move(std::get<PreparedRun>(made)));
    return *prepared;
}

// A null result means the user asked for no history, not that opening failed: failures exit here.
std::unique_ptr<HistoryStore> openHistoryOrExit(const Options& options) {
    if (options.noHistory) return nullptr;
    const std::string path = options.historyPath.value_or(HistoryStore::defaultPath());
    if (path.empty()) {
        std::cerr << "veldorik-check: no home folder for the history; name a file with "
                     "--history FILE, or keep none with --no-history\n";
        std::exit(kExitUsage);
    }
    // A file named with --history stays where the user put it, so its folder is neither made nor
    // changed here.
    if (!options.historyPath) {
        // The folder it shares with the window is the user's alone; one that cannot be made is
        // told of by the history.
        std::string warning, ignored;
        makePrivateFolder(dataFolder(), warning, ignored);
        if (!warning.empty()) std::cerr << "veldorik-check: warning: " << warning << "\n";
    }
    try {
        // The second argument is true for the default path and false for a path the user named.
        return std::make_unique<HistoryStore>(path, !options.historyPath);
    } catch (const HistoryError& e) {
        std::cerr << "veldorik-check: " << e.what() << "\n";
        std::exit(kExitUsage);
    }
}

void beginHistoryRun(const Options& options, HistoryStore& history, bool resumes,
                     const std::vector<std::string>& otherHeaders) {
    HistoryRun run;
    run.program = "veldorik-check";
    run.backend = std::string(engineName(options.engine.settings.engine));
    run.exact = options.run.quoted;
    if (options.outputPath) {
        std::error_code ignored;
        // weakly_canonical also accepts a path whose last parts do not exist yet. If resolving
        // fails, the error is ignored and the stored name is empty, which does not stop the run.
        run.resultsFile = std::filesystem::weakly_canonical(
                              std::filesystem::absolute(*options.outputPath), ignored)
                              .string();
    }
    run.resumes = resumes;
    run.otherHeaders = otherHeaders;
    // A run that cannot be recorded ends here, before its rows would have nowhere to go.
    try {
        history.beginRun(run);
    } catch (const HistoryError& e) {
        std::cerr << "veldorik-check: " << e.what() << "\n";
        std::exit(kExitUsage);
    }
}

}  // namespace veldorik::cli
