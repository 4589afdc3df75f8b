// veldorik-check: the index check from the command line, for batch work and scripts.

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "live/LiveCheck.h"
#include "run/BackendFactory.h"
#include "run/CheckRun.h"
#include "Arguments.h"
#include "EngineOptions.h"
#include "ExitStatus.h"
#include "HistoryCommand.h"
#include "ReportCommand.h"
#include "history/HistoryStore.h"
#include "report/ReportWriter.h"
#include "net/HttpClient.h"
#include "Input.h"
#include "LiveOptions.h"
#include "Notify.h"
#include "CheckOptions.h"
#include "Output.h"
#include "Resume.h"
#include "run/RunPlan.h"
#include "RunFiles.h"
#include "RunReport.h"
#include "Signals.h"
#include "Speech.h"
#include "Summary.h"
#include "base/DataFolder.h"
#include "base/ErrorText.h"
#include "base/Lines.h"
#include "base/StopFlag.h"

using namespace veldorik;
using namespace veldorik::cli;

namespace {



// The lists a run asks (or the table of links in their place), read whole before anything is
// sent, and with --resume what its results file already holds.
struct RunInputs {
    cli::ListLines pages, anchors;
    std::optional<LinkRows> table;  // with --links
    std::optional<cli::ResumedFile> resumed;

    const LineSource& allPages() const { return table ? table->pages() : pages; }
    const LineSource& allAnchors() const { return table ? table->anchors() : anchors; }
};


// A cut line is asked as the window would ask it, but the user may not expect that of a file.
void warnCutLines(const std::string& path, const cli::CutLines& cut) {
    const std::string name = cli::fileName(path);
    for (const std::size_t line : cut.named)
        std::cerr << "veldorik-check: warning: " << name << " line " << line
                  << " is longer than " << kMaxLineLength << " characters; the rest is skipped\n";
    if (cut.count > cut.named.size())
        std::cerr << "veldorik-check: warning: " << cut.count - cut.named.size()
                  << " more lines of " << name << " are longer than " << kMaxLineLength
                  << " characters and cut the same way\n";
}

// A resumed run asks only the lines its file does not hold yet.
void resumeInputs(const Options& options, RunInputs& inputs) {
    if (!options.resume) return;
    inputs.resumed = cli::resumeOrExit(options, inputs.allPages(), inputs.allAnchors(),
                                       inputs.table ? &*inputs.table : nullptr);
}

// Reads the table of links; false when it cannot be read or has no rows of links (said on
// standard error). With --live and no --target, the table's acceptors must stand for it.
bool openTable(const Options& options, RunInputs& inputs) {
    std::string error;
    if (!cli::readTable(*options.linksPath, {options.cp1251, options.columns},
                        inputs.table.emplace(), error)) {
        std::cerr << "veldorik-check: " << error << "\n";
        return false;
    }
    if (inputs.table->lineCount() == 0) {
        std::cerr << "veldorik-check: the table " << cli::fileName(*options.linksPath)
                  << " has no rows with a donor page\n";
        return false;
    }
    if (options.live && options.targets.empty() && !inputs.table->acceptorColumn)
        usageError("--live needs the site the links point to: --target SITE, or a column of "
                   "acceptors in the table");
    return true;
}

// Reads the lists and the point a resumed run goes on from; false when they cannot be read
// or the page list is empty (said on standard error).
bool openInputs(const Options& options, RunInputs& inputs) {
    if (options.linksPath) {
        if (!openTable(options, inputs)) return false;
        resumeInputs(options, inputs);
        return true;
    }
    cli::CutLines pagesCut, anchorsCut;
    std::string error;
    if (!cli::readList(options.pagesPath, options.cp1251, inputs.pages, pagesCut, error) ||
        (options.anchorsPath &&
         !cli::readList(*options.anchorsPath, options.cp1251, inputs.anchors, anchorsCut, error))) {
        std::cerr << "veldorik-check: " << error << "\n";
        return false;
    }
    warnCutLines(options.pagesPath, pagesCut);
    if (options.anchorsPath) warnCutLines(*options.anchorsPath, anchorsCut);
    if (inputs.pages.lineCount() == 0) {
        std::cerr << "veldorik-check: the page list " << cli::fileName(options.pagesPath)
                  << " has no lines\n";
        return false;
    }
    resumeInputs(options, inputs);
    return true;
}

// Opens -o FILE, kept up to its last whole record when the run resumes it; false when it
// cannot be written (said on standard error). Without -o, `file` stays empty.
bool openOutput(const Options& options, const std::optional<cli::ResumedFile>& resumed,
                std::optional<cli::OutputFile>& file) {
    if (!options.outputPath) return true;
    // A CSV file without its whole header is begun again.
    const bool keep = resumed && (options.format != OutputFormat::Csv || resumed->hasHeader);
    file.emplace(*options.outputPath,
                 keep ? std::optional<std::uint64_t>(resumed->keepBytes) : std::nullopt);
    if (file->ok()) return true;
    std::cerr << "veldorik-check: cannot write " << file->name() << ": "
              << systemErrorText(file->error()) << "\n";
    return false;
}

void tellQuotaWait(std::chrono::system_clock::time_point until) {
    const std::time_t t = std::chrono::system_clock::to_time_t(until);
    std::tm local{};
    char when[32] = "";
    if (localtime_r(&t, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    std::cerr << "veldorik-check: "
              << messageText({Message::Id::WaitingForQuota, {when}}, language()) << "\n";
}

// Deferred queries are paid when submitted: their operations are kept beside the results (in
// the journal the prepared run has read) until the run is complete, and a resumed run collects
// them instead of paying again.
void openDeferred(const Options& options, const PreparedRun& prepared,
                  std::optional<DeferredSettings>& deferred) {
    deferred = options.engine.deferred;
    if (!deferred) return;
    deferred->journal = prepared.journal;
    deferred->mostInFlight = options.engine.maxInFlight;
    deferred->tell = [](const std::string& text) {
        static std::mutex told;
        const std::lock_guard lock(told);
        std::cerr << "veldorik-check: " << text << "\n";
    };
}

// A run that may pay says first how much at most.
void tellMostCost(const Options& options, const SearchBackend& backend, const LineSource& pages,
                  const LineSource& anchors) {
    if (!backend.paysPerQuery() || pages.lineCount() == 0) return;
    const std::size_t most = mostQueries(options.run, true, pages, anchors);
    if (most > 0)
        std::cerr << "veldorik-check: "
                  << costNotice(most, pages.lineCount(), options.engine.pricePerThousand) << "\n";
}

// Runs the check. A fault of the program's own ends the run as a failed request would: the
// rows finished are written, and the summary said; `fault` tells it.
RunOutcome runGuarded(const Options& options, RunSeams& seams, std::string& fault) {
    RunOutcome outcome;
    try {
        if (seams.pages.lineCount() > 0) outcome = runCheck(options.run, seams);
    } catch (const std::exception& e) {
        fault = e.what();
    } catch (...) {
        fault = "an unknown exception";
    }
    if (!fault.empty()) outcome.end = RunEnd::Failed;
    return outcome;
}

}  // namespace

static int checkMain(int argc, char** argv);

// No exception leaves the checker: one that is not the run's (its own are said with the
// summary) ends it with a failure.
int main(int argc, char** argv) {
    try {
        return checkMain(argc, argv);
    } catch (const std::exception& e) {
        std::cerr << "veldorik-check: failed on an error of its own: " << e.what() << "\n";
    } catch (...) {
        std::cerr << "veldorik-check: failed on an error of its own\n";
    }
    return kExitFailed;
}

// The subcommands (history, report) and --test-notify: their exit status; nullopt for a run.
static std::optional<int> subcommand(int argc, char** argv) {
    if (argc > 1 && std::string_view(argv[1]) == "history")
        return cli::historyCommand(argc - 1, argv + 1);
    if (argc > 1 && std::string_view(argv[1]) == "report")
        return cli::reportCommand(argc - 1, argv + 1);
    return cli::testNotifyIfAsked(argc, argv);
}

static int checkMain(int argc, char** argv) {
    speakUserLanguage();  // before anything is said
    // A closed pipe shows as EPIPE from write(), so that the end is the program's own.
    signal(SIGPIPE, SIG_IGN);
    if (const std::optional<int> done = subcommand(argc, argv)) return *done;
    const Options options = parseArguments(argc, argv);
    const std::optional<NotifySettings> notify = readNotifyOrExit(options);
    // Every check that can refuse the run comes before anything is written or begun.
    PreparedRun& prepared = prepareRunOrExit(options);
    if (keyTravelsInClear(options.engine.settings))
        std::cerr << "veldorik-check: warning: the search service's address is plain HTTP: the "
                     "key goes to it unencrypted\n";
    RunInputs inputs;
    if (!openInputs(options, inputs)) return kExitUsage;
    const std::optional<cli::ResumedFile>& resumed = inputs.resumed;
    const cli::RunLines lines(inputs.allPages(), inputs.allAnchors(),
                              inputs.table ? &*inputs.table : nullptr,
                              resumed ? &*resumed : nullptr);
    const LineSource& runPages = lines.pages();
    const LineSource& runAnchors = lines.anchors();
    const LinkSource* runLinks = lines.links();
    const std::unique_ptr<ReportWriter> report = openReport(options, inputs.table);
    if (options.reportPath && !report) return kExitUsage;
    const std::unique_ptr<HistoryStore> history = openHistoryOrExit(options);
    const std::unique_ptr<EvidenceFolder> evidence = cli::openEvidenceOrExit(options);

    // The run begins: from here on it writes.
    prepared.begin();
    const std::string began = isoUtc(std::chrono::system_clock::now());
    const std::vector<std::string> noHeaders;
    if (history)
        beginHistoryRun(options, *history, resumed && resumed->done.doneCount() > 0,
                        inputs.table ? inputs.table->otherHeaders : noHeaders);
    std::optional<cli::OutputFile> file;
    if (!openOutput(options, resumed, file)) return kExitUsage;
    cli::OutputFile standardOutput;
    cli::OutputFile& out = file ? *file : standardOutput;

    StopFlag stop;
    const cli::SignalWatcher signals(stop, kExitInterrupted);
    HttpClient http({}, &stop);
    cli::RowWriter grid(out, {options.format, options.cp1251, options.live},
                        isatty(STDERR_FILENO) == 1, stop, history.get());
    if (!(resumed && resumed->hasHeader)) grid.begin();
    StopFlagSleeper sleeper(stop);
    PacingGenerator pacing;
    std::optional<DeferredSettings> deferred;
    openDeferred(options, prepared, deferred);
    const std::unique_ptr<SearchBackend> backend =
        makeSearchBackend(options.engine.settings, http, &stop, sleeper, tellQuotaWait, deferred);
    tellMostCost(options, *backend, runPages, runAnchors);
    std::optional<LiveCheck> live;
    if (!makeLiveCheck(options, stop, live)) return kExitUsage;
    grid.setReport(report.get());
    grid.setEvidence(evidence.get());
    RunSeams seams{runPages, runAnchors, grid,    grid,  *backend, http,
                   sleeper,  pacing,     nullptr, &stop, live ? &*live : nullptr, runLinks};

    const auto started = std::chrono::steady_clock::now();
    std::string fault;
    const RunOutcome outcome = runGuarded(options, seams, fault);
    if (outcome.proxy == ProxyUse::Dropped && !stop.requested())
        std::cerr << "veldorik-check: warning: the proxy " << options.run.proxyAddress
                  << " failed on the probe page " << options.run.probeUrl << "; going direct\n";
    grid.finish();
    const bool reportWritten = finishReport(options, report.get(), *backend, outcome, history.get());
    // The reader of standard output gone, nothing more is said.
    if (grid.writeFailed() && out.error() == EPIPE) return exitStatus({.closedPipe = true});
    RunEndCauses causes = tellRunEnd(options, outcome, fault, grid, out);
    causes.failed = causes.failed || !reportWritten;
    tellLiveWithoutTarget(outcome);
    // Every row is written: no operation is waited for any more.
    if (deferred && !grid.writeFailed() && outcome.end == RunEnd::Done) deferred->journal->remove();
    tellSummary(grid.summary(), outcome, deferred.has_value(), runPages.lineCount(), resumed,
                started);
    causes.notifyFailed = !causes.interrupted && notifyFailed(options, notify, history.get(),
                                                              outcome, grid.summary(), began);
    return exitStatus(causes);
}
