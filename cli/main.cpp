// veldorik-check: the index check from the command line, for batch work and scripts.

#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "CheckRun.h"
#include "EngineOptions.h"
#include "HttpClient.h"
#include "Input.h"
#include "Output.h"
#include "ProxyAddress.h"
#include "Signals.h"
#include "StopFlag.h"
#include "Text.h"
#include "VeldorikVersion.h"

using namespace veldorik;

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRowFailures = 3;
constexpr int kExitInterrupted = 130;
constexpr int kExitClosedPipe = 141;  // what a shell shows for a process ended by SIGPIPE

const char* const kHelp = R"(Usage: veldorik-check [options] PAGES [ANCHORS]

Asks the search engine, for every line of PAGES (a page address, without "http://"
and "www."), whether the page is in its index and whether the indexed page holds the
anchor phrase on the same line of ANCHORS. Either file may be "-" for standard input.

Each finished row is written at once, as a line of the results file:
  ADDRESS[/ANCHOR]: страница - VERDICT, ссылка - VERDICT
with lines ended by CR LF; a row with nothing in its address column is left out.

Options:
  --no-page            do not ask whether the pages are in the index
  --no-link            do not ask whether the anchors are on the pages
  --unquoted           search the anchor as loose words (default: as an exact phrase)
  --proxy HOST:PORT    go through this HTTP proxy; it is tried first with the probe
                       page, and a proxy that fails is dropped with a warning on
                       standard error (the run goes direct)
  --search-host HOST   the search engine's host, HOST or HOST:PORT (default: %s)
  --probe-url URL      the page fetched to try the proxy (default: %s)
  --pause-max MS       pause 0 to MS-1 milliseconds after each row (default: 5000
                       for html, 0 for the API back ends; 0: no pause)
  -o FILE              write the results to FILE (default: standard output)
  --encoding ENC       encoding of the input and output files: utf-8 (default) or
                       cp1251; in utf-8 a list that is not UTF-8 is refused, and a
                       leading byte-order mark is dropped
  -h, --help           show this text
  --version            show the program's version

%s
Time-outs: 15 s to connect, 30 s without a byte from the server, 120 s for a whole request.
A progress bar goes to standard error when it is a terminal.

Exit status:
  0    all rows done
  1    a failed request stopped the run (its message, naming the list line and
       the page, on standard error), or a write of the results failed (the run
       stops at the first); the rows done before are written
  2    bad usage, or a list that cannot be read or is not in its encoding
  3    all rows done, but some check reads "ошибка: ..." (the search API
       refused its query; the run went on)
  130  interrupted: a first Ctrl+C or SIGTERM ends the run once the rows done are
       written; a second ends the process at once
  141  the reader of standard output went away (as with "| head"); nothing more
       is said
)";

struct Options {
    RunOptions run;
    std::string pagesPath;
    std::optional<std::string> anchorsPath;
    std::optional<std::string> outputPath;
    bool cp1251 = false;
    EngineOptions engine;
};

[[noreturn]] void usageError(const std::string& message) {
    std::cerr << "veldorik-check: " << message << "\nTry 'veldorik-check --help'.\n";
    std::exit(kExitUsage);
}

Options parseArguments(int argc, char** argv) {
    Options o;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = [&]() -> std::string {
            if (i + 1 >= argc) usageError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") {
            std::printf(kHelp, std::string(kSearchHost).c_str(), std::string(kProbeUrl).c_str(),
                        engineHelp().c_str());
            std::exit(kExitDone);
        } else if (arg == "--version") {
            std::printf("veldorik-check %s\n", kVersion);
            std::exit(kExitDone);
        } else if (arg == "--no-page") {
            o.run.pageCheck = false;
        } else if (arg == "--no-link") {
            o.run.linkCheck = false;
        } else if (arg == "--unquoted") {
            o.run.quoted = false;
        } else if (arg == "--proxy") {
            o.run.useProxy = true;
            o.run.proxyAddress = value();
            if (o.run.proxyAddress.find(':') == std::string::npos)
                usageError("--proxy wants HOST:PORT, not '" + o.run.proxyAddress + "'");
        } else if (arg == "--search-host") {
            o.run.searchHost = value();
            if (o.run.searchHost.empty()) usageError("--search-host is empty");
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
            o.engine.pauseGiven = true;
        } else if (arg == "-o") {
            o.outputPath = value();
        } else if (arg == "--encoding") {
            const std::string enc = value();
            if (enc == "utf-8" || enc == "utf8") o.cp1251 = false;
            else if (enc == "cp1251" || enc == "windows-1251") o.cp1251 = true;
            else usageError("--encoding is utf-8 or cp1251, not '" + enc + "'");
        } else if (parseEngineOption(arg, value, o.engine, usageError)) {
        } else if (arg.size() > 1 && arg[0] == '-') {
            usageError("unknown option " + arg);
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.empty()) usageError("no page list given");
    if (positional.size() > 2) usageError("too many files: " + positional[2]);
    o.pagesPath = positional[0];
    if (positional.size() == 2) o.anchorsPath = positional[1];
    if (o.pagesPath == "-" && o.anchorsPath == "-")
        usageError("only one of PAGES and ANCHORS can be standard input");
    if (auto problem = finishEngineOptions(o.engine, o.run)) usageError(*problem);
    return o;
}

// The list line a failure message names: the page address as the list has it.
std::string pageForMessage(const LineSource& pages, int line) {
    std::string page = cp1251ToUtf8(pages.line(static_cast<std::size_t>(line - 1)));
    const auto first = page.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return page.substr(first, page.find_last_not_of(" \t") - first + 1);
}

std::string systemError(int error) {
    char buf[256];
    return strerror_r(error, buf, sizeof buf);  // the GNU form: returns the text
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe shows as EPIPE from write(), so that the end is the program's own.
    signal(SIGPIPE, SIG_IGN);
    const Options options = parseArguments(argc, argv);
    cli::ListLines pages, anchors;
    std::string error;
    if (!cli::readList(options.pagesPath, options.cp1251, pages, error) ||
        (options.anchorsPath &&
         !cli::readList(*options.anchorsPath, options.cp1251, anchors, error))) {
        std::cerr << "veldorik-check: " << error << "\n";
        return kExitUsage;
    }
    if (pages.lineCount() == 0) {
        std::cerr << "veldorik-check: the page list " << cli::fileName(options.pagesPath)
                  << " has no lines\n";
        return kExitUsage;
    }

    std::optional<cli::OutputFile> file;
    if (options.outputPath) {
        file.emplace(*options.outputPath);
        if (!file->ok()) {
            std::cerr << "veldorik-check: cannot write " << file->name() << ": "
                      << systemError(file->error()) << "\n";
            return kExitUsage;
        }
    }
    cli::OutputFile standardOutput;
    cli::OutputFile& out = file ? *file : standardOutput;

    StopFlag stop;
    const cli::SignalWatcher signals(stop, kExitInterrupted);

    HttpClient http({}, &stop);
    cli::RowWriter grid(out, options.cp1251, isatty(STDERR_FILENO) == 1, stop);
    StopFlagSleeper sleeper(stop);
    PacingGenerator pacing;
    RunOptions run = options.run;
    if (run.useProxy) {
        // The run would try the proxy itself; tried here, a proxy that fails can be named.
        if (!prepareProxy(run.proxyAddress, run.probeUrl, http) && !stop.requested())
            std::cerr << "veldorik-check: warning: the proxy " << run.proxyAddress
                      << " failed on the probe page " << run.probeUrl << "; going direct\n";
        run.useProxy = false;
    }
    ApiBackend engine(options.engine.settings, &stop, sleeper);
    RunSeams seams{pages, anchors, grid, grid, http, sleeper, pacing, nullptr, &stop,
                   engine.backend()};
    const RunOutcome outcome = runCheck(run, seams);
    grid.finish();
    if (grid.writeFailed()) {
        if (out.error() == EPIPE) return kExitClosedPipe;
        std::cerr << "veldorik-check: cannot write " << out.name() << ": "
                  << systemError(out.error()) << "\n";
        return kExitFailed;
    }
    switch (outcome.end) {
        case RunEnd::Done: return outcome.rowFailures > 0 ? kExitRowFailures : kExitDone;
        case RunEnd::Stopped:
            std::cerr << "veldorik-check: interrupted after " << outcome.rowsDone << " rows\n";
            return kExitInterrupted;
        case RunEnd::Failed: {
            const int line = grid.currentLine();
            std::cerr << "veldorik-check: line " << line << " (" << pageForMessage(pages, line)
                      << "): " << cp1251ToUtf8(outcome.message) << "\n";
            return kExitFailed;
        }
    }
    return kExitFailed;
}
