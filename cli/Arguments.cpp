// The checker's command line: each group of options read by its own reader, then checked
// against each other.
#include "Arguments.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "EngineOptions.h"
#include "ExitStatus.h"
#include "Help.h"
#include "LiveOptions.h"
#include "RenderOptions.h"
#include "live/LiveVerdict.h"
#include "net/HttpClient.h"
#include "net/ProxyAddress.h"
#include "output/RowOutput.h"
#include "run/RunPlan.h"
#include "VeldorikVersion.h"

namespace veldorik::cli {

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

// The options of a table of links in and of the report out.
bool parseTableOption(const std::string& arg, const ValueReader& value, Options& o) {
    if (arg == "--links") {
        o.linksPath = value();
        if (o.linksPath->empty()) usageError("--links is empty");
    } else if (arg == "--column") {
        auto choice = parseColumnChoice(value());
        if (const std::string* wrong = std::get_if<std::string>(&choice)) usageError(*wrong);
        o.columns.push_back(std::get<ColumnChoice>(std::move(choice)));
    } else if (arg == "--report") {
        o.reportPath = value();
        if (o.reportPath->empty()) usageError("--report is empty");
    } else if (arg == "--report-title") {
        o.reportTitle = value();
    } else if (arg == "--report-costs") {
        o.reportCosts = true;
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
        usageError(refused->text);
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
    } else if (arg == "--notify") {
        o.notifyPath = value();
        if (o.notifyPath->empty()) usageError("--notify is empty");
    } else if (arg == "--notify-digest") {
        o.notifyDigest = true;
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
    warnUnusedLiveOptions(o);
    // Under root the browser engine cannot run with its sandbox on: said before anything.
    if (!renderingAllowed(o)) std::exit(kExitUsage);
    // A live check alone asks no search service: no key is needed, none is read.
    if (o.live && !o.run.pageCheck && !o.run.linkCheck) o.engine = EngineOptions();
    if (o.noHistory && o.historyPath) usageError("--history and --no-history cannot go together");
    if (o.noHistory && o.failOnLoss)
        usageError("--fail-on-loss needs the history, which --no-history turns off");
    if (o.noHistory && o.notifyPath)
        usageError("--notify needs the history, which --no-history turns off: it keeps which "
                   "losses were told");
    if (o.notifyDigest && !o.notifyPath) usageError("--notify-digest goes with --notify FILE");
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

}  // namespace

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

}  // namespace veldorik::cli
