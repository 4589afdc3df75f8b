// veldorik-check: the index check from the command line, for batch work and scripts.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "live/LiveCheck.h"
#include "run/BackendFactory.h"
#include "run/CheckRun.h"
#include "EngineOptions.h"
#include "ExitStatus.h"
#include "Help.h"
#include "HistoryCommand.h"
#include "ReportCommand.h"
#include "history/HistoryStore.h"
#include "report/ReportWriter.h"
#include "net/HttpClient.h"
#include "Input.h"
#include "CheckOptions.h"
#include "Output.h"
#include "Resume.h"
#include "net/ProxyAddress.h"
#include "run/RunPlan.h"
#include "RunFiles.h"
#include "Signals.h"
#include "Speech.h"
#include "base/DataFolder.h"
#include "base/ErrorText.h"
#include "base/Lines.h"
#include "base/StopFlag.h"
#include "VeldorikVersion.h"

using namespace veldorik;
using namespace veldorik::cli;

namespace {

using ValueReader = std::function<std::string()>;

// The options of the lists and of the results file: what is asked, how it is read and written.
bool parseListOption(const std::string& arg, const ValueReader& value, Options& o) {
    if (arg == "--no-page") {
        o.run.pageCheck = false;
    } else if (arg == "--no-link") {
        o.run.linkCheck = false;
    } else if (arg == "--unquoted") {
        o.run.quoted = false;
    } else if (arg == "-o") {
        o.outputPath = value();
    } else if (arg == "--format") {
        const std::string format = value();
        const std::optional<OutputFormat> named = outputFormatFromName(format);
        if (!named) usageError("--format is text, csv or jsonl, not '" + format + "'");
        o.format = *named;
    } else if (arg == "--resume") {
        o.resume = true;
    } else if (arg == "--encoding") {
        const std::string enc = value();
        if (enc == "utf-8" || enc == "utf8") o.cp1251 = false;
        else if (enc == "cp1251" || enc == "windows-1251") o.cp1251 = true;
        else usageError("--encoding is utf-8 or cp1251, not '" + enc + "'");
    } else {
        return false;
    }
    return true;
}

// The options of the way to the search engine: the proxy, its probe, the host and the pause.
bool parseRequestOption(const std::string& arg, const ValueReader& value, Options& o) {
    if (arg == "--proxy") {
        o.run.useProxy = true;
        o.run.proxyAddress = value();
        if (o.run.proxyAddress.find(':') == std::string::npos)
            usageError("--proxy wants HOST:PORT, not '" + o.run.proxyAddress + "'");
    } else if (arg == "--search-host") {
        o.engine.settings.searchHost = value();
        if (o.engine.settings.searchHost.empty()) usageError("--search-host is empty");
    } else if (arg == "--probe-url") {
        o.run.probeUrl = value();
        if (!parseHttpUrl(o.run.probeUrl))
            usageError("--probe-url wants an http:// URL, not '" + o.run.probeUrl + "'");
    } else if (arg == "--pause-max") {
        const std::string text = value();
        const auto ms = parseInteger(text);
        if (!ms || *ms < 0 || text.find_first_not_of("0123456789") != std::string::npos)
            usageError("--pause-max wants a number of milliseconds, not '" + text + "'");
        o.run.pauseRange = static_cast<std::uint32_t>(*ms);
    } else {
        return false;
    }
    return true;
}

// The options of the live check of the donor pages.
bool parseLiveOption(const std::string& arg, const ValueReader& value, Options& o) {
    if (arg == "--live") {
        o.live = true;
    } else if (arg == "--target") {
        const std::string site = value();
        const std::optional<LiveTarget> target = parseTarget(site);
        if (!target) usageError("--target wants a site (HOST or HOST/PATH), not '" + site + "'");
        if (o.targets.size() == kMaxTargets)
            usageError("--target can be given at most " + std::to_string(kMaxTargets) + " times");
        o.targets.push_back(*target);
    } else if (arg == "--user-agent") {
        o.userAgent = value();
        if (o.userAgent.empty()) usageError("--user-agent is empty");
        if (std::any_of(o.userAgent.begin(), o.userAgent.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
            usageError("--user-agent wants one line of text without control characters");
    } else {
        return false;
    }
    return true;
}

// The options of a table of links in and of the report out.
bool parseTableOption(const std::string& arg, const ValueReader& value, Options& o) {
    if (arg == "--links") {
        o.linksPath = value();
        if (o.linksPath->empty()) usageError("--links is empty");
    } else if (arg == "--report") {
        o.reportPath = value();
        if (o.reportPath->empty()) usageError("--report is empty");
    } else {
        return false;
    }
    return true;
}

// The lists, or the table of links in their place, named.
void finishInputOptions(Options& o, const std::vector<std::string>& positional) {
    if (o.linksPath) {
        if (!positional.empty())
            usageError("--links FILE takes the place of PAGES ANCHORS: give one or the other, "
                       "not both (" + positional[0] + ")");
        return;
    }
    if (positional.empty()) usageError("no page list given (PAGES, or --links FILE)");
    if (positional.size() > 2) usageError("too many files: " + positional[2]);
    o.pagesPath = positional[0];
    if (positional.size() == 2) o.anchorsPath = positional[1];
    if (o.pagesPath == "-" && o.anchorsPath == "-")
        usageError("only one of PAGES and ANCHORS can be standard input");
}

// A report that could not be written would be known only after the run has spent its queries:
// what can be seen before it (a folder that is not there, or not writable) is said now.
void checkReportPath(const Options& o) {
    if (!o.reportPath) return;
    if (const std::optional<RunRefusal> refused = reportPathRefusal("--report", *o.reportPath))
        usageError(*refused);
}

// The options of the history of checks.
bool parseHistoryOption(const std::string& arg, const ValueReader& value, Options& o) {
    if (arg == "--history") {
        o.historyPath = value();
        if (o.historyPath->empty()) usageError("--history is empty");
    } else if (arg == "--no-history") {
        o.noHistory = true;
    } else if (arg == "--fail-on-loss") {
        o.failOnLoss = true;
    } else {
        return false;
    }
    return true;
}

// The options read, the lists named and the options checked against each other, with the
// warnings of options that do nothing said.
void finishOptions(Options& o, const std::vector<std::string>& positional) {
    finishInputOptions(o, positional);
    if (o.resume && (!o.outputPath || o.format == OutputFormat::Text))
        usageError("--resume goes with -o FILE and --format csv or jsonl");
    // A table's acceptors may stand for the target: known once the table is read.
    if (o.live && o.targets.empty() && !o.linksPath)
        usageError("--live needs the site the links point to: --target SITE");
    if (!o.live && !o.targets.empty())
        std::cerr << "veldorik-check: warning: --target is used only with --live\n";
    if (!o.live && !o.userAgent.empty())
        std::cerr << "veldorik-check: warning: --user-agent is used only with --live\n";
    // A live check alone asks no search service: no key is needed, none is read.
    if (o.live && !o.run.pageCheck && !o.run.linkCheck) o.engine = EngineOptions();
    if (o.noHistory && o.historyPath) usageError("--history and --no-history cannot go together");
    if (o.noHistory && o.failOnLoss)
        usageError("--fail-on-loss needs the history, which --no-history turns off");
    if (auto problem = finishEngineOptions(o.engine)) usageError(*problem);
    // Deferred queries are paid when submitted and answered minutes later: their rows must
    // land in a file a stopped run can be resumed from.
    if (o.engine.deferred && (!o.outputPath || o.format == OutputFormat::Text))
        usageError("--deferred needs -o FILE and --format csv or jsonl: its queries are paid "
                   "when submitted, and their rows must not be lost");
    o.run.maxInFlight = o.engine.maxInFlight;
    for (const std::string& warning : o.engine.warnings)
        std::cerr << "veldorik-check: warning: " << warning << "\n";
    checkReportPath(o);
}

Options parseArguments(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const ValueReader value = [&]() -> std::string {
            if (i + 1 >= argc) usageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            printHelp();
            std::exit(kExitDone);
        } else if (arg == "--version") {
            std::printf("veldorik-check %s\n", kVersion);
            std::exit(kExitDone);
        } else if (parseListOption(arg, value, o) || parseRequestOption(arg, value, o) ||
                   parseLiveOption(arg, value, o) || parseHistoryOption(arg, value, o) ||
                   parseTableOption(arg, value, o) ||
                   parseEngineOption(arg, value, o.engine,
                                     [](const std::string& m) { usageError(m); })) {
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    finishOptions(o, positional);
    return o;
}

// The lists a run asks (or the table of links in their place), read whole before anything is
// sent, and with --resume what its results file already holds.
struct RunInputs {
    cli::ListLines pages, anchors;
    std::optional<cli::TableLines> table;  // with --links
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
    if (!cli::readTable(*options.linksPath, options.cp1251, inputs.table.emplace(), error)) {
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

// The live check of the donor pages, made in `live` with --live.
void makeLiveCheck(const Options& options, const StopFlag& stop, std::optional<LiveCheck>& live) {
    if (!options.live) return;
    FetchSettings fetch;
    if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) fetch.caFile = ca;
    if (!options.userAgent.empty()) fetch.userAgent = options.userAgent;
    live.emplace(options.targets, std::move(fetch), &stop);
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

// Says on standard error why the run ended, when it did not end done, and gives what its
// status is decided from (the reader of standard output gone aside).
RunEndCauses tellRunEnd(const Options& options, const RunOutcome& outcome, const std::string& fault,
                        const cli::RowWriter& grid, const cli::OutputFile& out) {
    RunEndCauses causes;
    const RunSummary& counted = grid.summary();
    if (grid.writeFailed()) {
        std::cerr << "veldorik-check: cannot write " << out.name() << ": "
                  << systemErrorText(out.error()) << "\n";
        causes.failed = true;
    } else if (!fault.empty()) {
        std::cerr << "veldorik-check: failed on an error of its own: " << fault << "\n";
        causes.failed = true;
    } else if (!grid.historyFailure().empty()) {
        std::cerr << "veldorik-check: " << grid.historyFailure() << "\n";
        causes.failed = true;
    } else if (outcome.end == RunEnd::Done) {
        const bool lost = counted.pagesLost() + counted.linksLost() + counted.liveLinksLost() > 0;
        causes.lost = options.failOnLoss && lost;
        causes.rowErrors = outcome.rowFailures > 0;
    } else if (outcome.end == RunEnd::Stopped) {
        std::cerr << "veldorik-check: interrupted after " << outcome.rowsDone << " rows\n";
        causes.interrupted = true;
    } else {
        std::cerr << "veldorik-check: line " << outcome.line << " (" << outcome.page
                  << "): " << messageText(outcome.failure, language()) << "\n";
        causes.failed = true;
    }
    return causes;
}

// The summary of what the run did, on standard error.
void tellSummary(const RunSummary& counted, const RunOutcome& outcome, bool deferred,
                 std::size_t rowsAsked, const std::optional<cli::ResumedFile>& resumed,
                 std::chrono::steady_clock::time_point started) {
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    RunSummary summary = counted;
    summary.setRequests(outcome.requests);
    if (outcome.paidQueries)
        summary.setPaidQueries(outcome.paidQueries->sent, outcome.paidQueries->askingEverything);
    if (deferred)
        summary.setDeferred(outcome.deferred ? outcome.deferred->submitted : 0,
                            outcome.deferred ? outcome.deferred->collected : 0,
                            outcome.deferred ? outcome.deferred->givenUp : 0);
    std::cerr << "veldorik-check: " << summary.text(rowsAsked, elapsed);
    if (resumed) std::cerr << " (" << resumed->done.doneCount() << " rows done before)";
    std::cerr << "\n";
}

// The report --report asks for, begun before the run; null without --report, and when it cannot
// be begun (said on standard error).
std::unique_ptr<ReportWriter> openReport(const Options& options, const RunInputs& inputs) {
    if (!options.reportPath) return nullptr;
    ReportHead head;
    head.when = std::time(nullptr);
    // A run of the live check alone asks no index.
    if (options.run.pageCheck || options.run.linkCheck)
        head.backend = std::string(engineTitle(options.engine.settings.engine));
    if (inputs.table) head.otherHeaders = inputs.table->otherHeaders;
    auto made = ReportWriter::create(*options.reportPath, std::move(head));
    if (const Message* failure = std::get_if<Message>(&made)) {
        std::cerr << "veldorik-check: " << messageText(*failure, language()) << "\n";
        return nullptr;
    }
    return std::get<std::unique_ptr<ReportWriter>>(std::move(made));
}

// Writes the report once the run is over, with the paid queries and, when a history is kept,
// the earlier runs; false when it could not be written (said on standard error). True without
// --report.
bool finishReport(const Options& options, ReportWriter* report, const SearchBackend& backend,
                  const RunOutcome& outcome, HistoryStore* history) {
    if (!report) return true;
    if (backend.paysPerQuery() && outcome.paidQueries)
        report->setPaidQueries(outcome.paidQueries->sent,
                               static_cast<double>(outcome.paidQueries->sent) *
                                   options.engine.pricePerThousand / 1000);
    std::vector<RunTotals> runs;
    try {
        if (history) runs = history->runs(std::nullopt);
    } catch (const HistoryError& e) {
        std::cerr << "veldorik-check: warning: the report has no earlier runs: " << e.what()
                  << "\n";
    }
    if (const std::optional<Message> failure = report->finish(runs)) {
        std::cerr << "veldorik-check: " << messageText(*failure, language()) << "\n";
        return false;
    }
    return true;
}

// Rows that had the live check asked and nothing to look for are counted, so that their
// "не проверялась" is not taken for a link that is not there.
void tellLiveWithoutTarget(const RunOutcome& outcome) {
    if (outcome.liveWithoutTarget == 0) return;
    std::cerr << "veldorik-check: warning: " << outcome.liveWithoutTarget
              << (outcome.liveWithoutTarget == 1 ? " row has" : " rows have")
              << " neither an acceptor nor --target: the live check was not made there\n";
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

static int checkMain(int argc, char** argv) {
    speakUserLanguage();  // before anything is said
    // A closed pipe shows as EPIPE from write(), so that the end is the program's own.
    signal(SIGPIPE, SIG_IGN);
    if (argc > 1 && std::string_view(argv[1]) == "history")
        return cli::historyCommand(argc - 1, argv + 1);
    if (argc > 1 && std::string_view(argv[1]) == "report")
        return cli::reportCommand(argc - 1, argv + 1);
    const Options options = parseArguments(argc, argv);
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
    const std::unique_ptr<ReportWriter> report = openReport(options, inputs);
    if (options.reportPath && !report) return kExitUsage;
    const std::unique_ptr<HistoryStore> history = openHistoryOrExit(options);

    // The run begins: from here on it writes.
    prepared.begin();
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
    makeLiveCheck(options, stop, live);
    grid.setReport(report.get());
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
    return exitStatus(causes);
}
