/*
 * Builds a workbook from the stored history without running any check. The options are parsed
 * first, then the history's presence and the file names are checked, and only then is the history
 * opened and the workbook created. The head is complete before the writer exists; rows are then
 * streamed into it one by one, and the run totals close it. History errors and workbook errors
 * leave by different exit statuses.
 */
#include "ReportCommand.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>

#include "ExitStatus.h"
#include "Help.h"
#include "HistoryCommand.h"
#include "Speech.h"
#include "history/HistoryStore.h"
#include "report/ReportRows.h"
#include "report/ReportWriter.h"
#include "run/RunPlan.h"
#include "search/SearchSettings.h"

namespace veldorik::cli {
namespace {

constexpr std::string_view kCommand = "veldorik-check report";

// `path` and `since` are optional so that an option not given differs from one given; an empty
// `output` means that -o is missing.
struct ReportOptions {
    std::optional<std::string> path;
    std::optional<std::string> since;
    std::string output;
    std::string title;   // --report-title
    bool costs = false;  // --report-costs
};

ReportOptions parse(int argc, char** argv) {
    ReportOptions o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Moves i on to the value, so the loop does not take it for an option of its own. Each
        // call consumes one argument.
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) usageError(arg + " needs a value", kCommand);
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            printReportHelp();
            // Help exits during parsing, before the check for a missing -o can complain.
            std::exit(kExitDone);
        } else if (arg == "--history") {
            o.path = value();
            if (o.path->empty()) usageError("--history is empty", kCommand);
        } else if (arg == "--since") {
            o.since = sinceOption(value(), kCommand);
        } else if (arg == "--report-title") {
            o.title = value();
        } else if (arg == "--report-costs") {
            o.costs = true;
        } else if (arg == "-o") {
            o.output = value();
            if (o.output.empty()) usageError("-o is empty", kCommand);
        } else {
            usageError(arg.starts_with('-') ? "unknown option " + arg : "unexpected " + arg,
                       kCommand);
        }
    }
    // Checked after the loop because -o may stand anywhere among the options.
    if (o.output.empty()) usageError("name the workbook to write with -o FILE.xlsx", kCommand);
    return o;
}

// The report's head: made now, the back end of the latest run as the window names it, and the
// other columns of every run's table, in the order they first came.
ReportHead headOf(const std::vector<HistoryRun>& runs) {
    ReportHead head;
    head.when = std::time(nullptr);
    if (!runs.empty()) {
        // The last element is taken as the latest run, so the list has to come in oldest-first
        // order.
        const std::string& backend = runs.back().backend;
        const std::optional<Engine> engine = engineFromName(backend);
        // A stored name that engineFromName does not know is shown as it was kept, rather than
        // dropped.
        head.backend = engine ? std::string(engineTitle(*engine)) : backend;
        head.copies = !backend.empty();
    }
    for (const HistoryRun& run : runs) addHeaders(head.otherHeaders, run.otherHeaders);
    return head;
}

}  // namespace

int reportCommand(int argc, char** argv) {
    const ReportOptions options = parse(argc, argv);
    const std::string path = options.path.value_or(HistoryStore::defaultPath());
    if (path.empty())
        usageError("no home folder for the history; name a file with --history FILE", kCommand);
    struct stat st {};
    // Only a missing file ends here; any other stat failure goes on to the opening below, which
    // works on the same path.
    if (::stat(path.c_str(), &st) != 0 && errno == ENOENT) {
        // Nothing is made for a report: there is no history to make it from.
        std::cerr << "veldorik-check: there is no history in " << path << "\n";
        return kExitUsage;
    }
    // The workbook never takes the place of the history it is made from.
    RunRequest files;
    // The label is what a refusal can call the file: the option when the user gave one, plain
    // words for the default path.
    files.history = RunFile{options.path ? "--history" : "the history", path};
    files.writes.push_back({"-o", options.output});
    if (const std::optional<RunRefusal> refused = sameFileRefusal(files)) {
        std::cerr << "veldorik-check: " << *refused << "\n";
        return kExitUsage;
    }
    // Holds a failure to create the workbook or to finish it; both are printed once, after the try
    // block.
    std::optional<Message> failure;
    try {
        const std::unique_ptr<HistoryStore> store = openHistoryToRead(path);
        // The same `since` limits the run heads, the robot view, the checks and the closing
        // totals, so that all parts of the workbook cover one period.
        ReportHead head = headOf(store->runHeads(options.since));
        head.robotView = store->keptRobotView(options.since);
        head.title = options.title;
        head.costs = options.costs;
        // Every row's other values are laid out under this one list, whichever columns its own run
        // had, so they match the head's columns.
        const std::vector<std::string> headers = head.otherHeaders;
        auto created = ReportWriter::create(options.output, head);
        if (auto* said = std::get_if<Message>(&created)) {
            failure = *said;
        } else {
            ReportWriter& writer = *std::get<std::unique_ptr<ReportWriter>>(created);
            // Each check goes to the workbook as it is read: the memory stays the same whatever
            // the history's size.
            HistoryStore::Filter filter;
            filter.since = options.since;
            store->latest(filter, [&](const HistoryCheck& check) {
                ReportRow row = reportRow(check);
                row.others = othersUnder(headers, check.otherHeaders, check.others);
                writer.add(row);
                return true;
            });
            // Finishing comes after the last row, and an empty result here means the workbook was
            // written.
            failure = writer.finish(store->runs(options.since));
        }
    } catch (const HistoryError& e) {
        // Trouble with the history gives the usage status, while a workbook that could not be
        // created or finished gives kExitFailed below.
        std::cerr << "veldorik-check: " << e.what() << "\n";
        return kExitUsage;
    }
    if (!failure) return kExitDone;
    std::cerr << "veldorik-check: " << messageText(*failure, language()) << "\n";
    return kExitFailed;
}

}  // namespace veldorik::cli
