// veldorik-check: the index check from the command line, for batch work and scripts.

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "run/BackendFactory.h"
#include "run/CheckRun.h"
#include "EngineOptions.h"
#include "net/HttpClient.h"
#include "Input.h"
#include "Output.h"
#include "net/ProxyAddress.h"
#include "Signals.h"
#include "base/Lines.h"
#include "base/StopFlag.h"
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
The API back ends have one more link verdict, "только во входящих ссылках": the
page is found for the anchor only through the text of links pointing to it.
A list line is read up to 4096 characters and the rest skipped, with a warning.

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
  --format FMT         text (default): the results file's lines; csv: UTF-8 with a
                       byte-order mark, ';' between fields, a header, one record a row
                       (line, page, anchor, the two verdicts, error), a field that
                       begins with = + - or @ behind a ' to keep it text; jsonl: one
                       JSON object a row with the queries sent (check, query, HTTP
                       status, ms, and for the API back ends reqid, request_id and
                       found); a verdict known without a query of its own says where it
                       came from (page_from, link_from, page_from_line, link_from_line)
  --resume             with -o FILE in csv or jsonl: the lines FILE already holds are
                       not asked again, new rows are appended; a torn last record is
                       dropped and its line asked again
  --encoding ENC       encoding of the input and output files: utf-8 (default) or
                       cp1251; in utf-8 a list that is not UTF-8 is refused, and a
                       leading byte-order mark is dropped; in cp1251 a text row with
                       characters outside it is written with '?' and named on
                       standard error
  -h, --help           show this text
  --version            show the program's version

%s
At the end of every run a summary goes to standard error: rows done, pages and links
in and not in the index (and links only in incoming links), rows with errors, requests
sent, for the API back ends the paid queries sent and how many asking everything would
have sent, and the time taken.

Time-outs: 15 s to connect, 30 s without a byte from the server, 120 s for a whole request.
A progress bar goes to standard error when it is a terminal.

Exit status:
  0    all rows done
  1    a failed request stopped the run (its message, naming the list line and
       the page, on standard error), or a write of the results failed (the run
       stops at the first); the rows done before are written (and with queries
       in flight, those after it that were finished)
  2    bad usage, a list that cannot be read, is not in its encoding or has a
       line past 1 MiB without a line break, or a key file past 64 KiB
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
    OutputFormat format = OutputFormat::Text;
    bool resume = false;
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
        } else if (arg == "-o") {
            o.outputPath = value();
        } else if (arg == "--format") {
            const std::string format = value();
            if (format == "text") o.format = OutputFormat::Text;
            else if (format == "csv") o.format = OutputFormat::Csv;
            else if (format == "jsonl") o.format = OutputFormat::Jsonl;
            else usageError("--format is text, csv or jsonl, not '" + format + "'");
        } else if (arg == "--resume") {
            o.resume = true;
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
    if (o.resume && (!o.outputPath || o.format == OutputFormat::Text))
        usageError("--resume goes with -o FILE and --format csv or jsonl");
    if (auto problem = finishEngineOptions(o.engine)) usageError(*problem);
    o.run.maxInFlight = o.engine.maxInFlight;
    for (const std::string& warning : o.engine.warnings)
        std::cerr << "veldorik-check: warning: " << warning << "\n";
    return o;
}

// The lines of a list that a resumed run still has to ask.
class RemainingLines final : public LineSource {
public:
    RemainingLines(const LineSource& all, const std::vector<std::size_t>& lineNumbers)
        : m_all(all), m_lineNumbers(lineNumbers) {}
    std::size_t lineCount() const override { return m_lineNumbers.size(); }
    std::string line(std::size_t i) const override {
        return i < m_lineNumbers.size() ? m_all.line(m_lineNumbers[i] - 1) : std::string();
    }
    std::size_t lineNumber(std::size_t i) const override {
        return i < m_lineNumbers.size() ? m_lineNumbers[i] : i + 1;
    }

private:
    const LineSource& m_all;
    const std::vector<std::size_t>& m_lineNumbers;
};

// What an earlier run left in FILE: the lines done, checked against the lists, and where its
// whole records end. Exits with a usage error when FILE is not such a file, or was written
// for other lists.
ResumePoint resumePoint(const Options& options, const LineSource& pages,
                        const LineSource& anchors) {
    const std::string& path = *options.outputPath;
    std::string text;
    if (const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        char buf[65536];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0 || (n < 0 && errno == EINTR))
            if (n > 0) text.append(buf, static_cast<std::size_t>(n));
        const int error = n < 0 ? errno : 0;
        ::close(fd);
        if (error != 0) {
            std::cerr << "veldorik-check: cannot read " << path << ": " << std::strerror(error)
                      << "\n";
            std::exit(kExitUsage);
        }
    } else if (errno != ENOENT) {
        std::cerr << "veldorik-check: cannot read " << path << ": " << std::strerror(errno)
                  << "\n";
        std::exit(kExitUsage);
    }
    auto read = readResumePoint(text, options.format);
    if (auto* problem = std::get_if<std::string>(&read)) {
        std::cerr << "veldorik-check: cannot resume " << path << ": " << *problem << "\n";
        std::exit(kExitUsage);
    }
    ResumePoint point = std::get<ResumePoint>(std::move(read));
    for (const auto& [line, done] : point.lines) {
        const std::string page = line <= pages.lineCount() ? pageAddress(pages.line(line - 1)) : "";
        const std::string anchor = anchors.line(line - 1);
        if (line > pages.lineCount() || page != done.page || anchor != done.anchor) {
            std::cerr << "veldorik-check: cannot resume " << path
                      << ": it was written for other lists (line " << line << " there is '"
                      << done.page << "' with '" << done.anchor << "')\n";
            std::exit(kExitUsage);
        }
    }
    return point;
}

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

std::string systemError(int error) {
    char buf[256];
    return strerror_r(error, buf, sizeof buf);  // the GNU form: returns the text
}

}  // namespace

int main(int argc, char** argv) {
    // A closed pipe shows as EPIPE from write(), so that the end is the program's own.
    signal(SIGPIPE, SIG_IGN);
    const Options options = parseArguments(argc, argv);
    if (keyTravelsInClear(options.engine.settings))
        std::cerr << "veldorik-check: warning: the search service's address is plain HTTP: the "
                     "key goes to it unencrypted\n";
    cli::ListLines pages, anchors;
    cli::CutLines pagesCut, anchorsCut;
    std::string error;
    if (!cli::readList(options.pagesPath, options.cp1251, pages, pagesCut, error) ||
        (options.anchorsPath &&
         !cli::readList(*options.anchorsPath, options.cp1251, anchors, anchorsCut, error))) {
        std::cerr << "veldorik-check: " << error << "\n";
        return kExitUsage;
    }
    warnCutLines(options.pagesPath, pagesCut);
    if (options.anchorsPath) warnCutLines(*options.anchorsPath, anchorsCut);
    if (pages.lineCount() == 0) {
        std::cerr << "veldorik-check: the page list " << cli::fileName(options.pagesPath)
                  << " has no lines\n";
        return kExitUsage;
    }

    // A resumed run asks only the lines its file does not hold yet.
    std::optional<ResumePoint> resumed;
    std::vector<std::size_t> lineNumbers;
    if (options.resume) {
        resumed = resumePoint(options, pages, anchors);
        for (std::size_t line = 1; line <= pages.lineCount(); ++line)
            if (!resumed->lines.count(line)) lineNumbers.push_back(line);
    }
    const RemainingLines remainingPages(pages, lineNumbers), remainingAnchors(anchors, lineNumbers);
    const LineSource& runPages = resumed ? static_cast<const LineSource&>(remainingPages) : pages;
    const LineSource& runAnchors =
        resumed ? static_cast<const LineSource&>(remainingAnchors) : anchors;

    std::optional<cli::OutputFile> file;
    if (options.outputPath) {
        // A CSV file without its whole header is begun again.
        const bool keep = resumed && (options.format != OutputFormat::Csv || resumed->hasHeader);
        file.emplace(*options.outputPath,
                     keep ? std::optional<std::uint64_t>(resumed->keepBytes) : std::nullopt);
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
    cli::RowWriter grid(out, {options.format, options.cp1251}, isatty(STDERR_FILENO) == 1, stop);
    if (!(resumed && resumed->hasHeader)) grid.begin();
    StopFlagSleeper sleeper(stop);
    PacingGenerator pacing;
    const auto onQuotaWait = [](std::chrono::system_clock::time_point until) {
        const std::time_t t = std::chrono::system_clock::to_time_t(until);
        std::tm local{};
        char when[32] = "";
        if (localtime_r(&t, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
        std::cerr << "veldorik-check: "
                  << messageText({Message::Id::WaitingForQuota, {when}}, Language::English)
                  << "\n";
    };
    const std::unique_ptr<SearchBackend> backend =
        makeSearchBackend(options.engine.settings, http, &stop, sleeper, onQuotaWait);
    // A run that may pay says first how much at most.
    if (backend->paysPerQuery() && runPages.lineCount() > 0) {
        const std::size_t most = mostQueries(options.run, true, runPages, runAnchors);
        if (most > 0)
            std::cerr << "veldorik-check: "
                      << costNotice(most, runPages.lineCount(), options.engine.pricePerThousand)
                      << "\n";
    }
    RunSeams seams{runPages, runAnchors, grid, grid, *backend, http, sleeper, pacing, nullptr, &stop};
    const auto started = std::chrono::steady_clock::now();
    const RunOutcome outcome =
        runPages.lineCount() > 0 ? runCheck(options.run, seams) : RunOutcome();
    if (outcome.proxy == ProxyUse::Dropped && !stop.requested())
        std::cerr << "veldorik-check: warning: the proxy " << options.run.proxyAddress
                  << " failed on the probe page " << options.run.probeUrl << "; going direct\n";
    grid.finish();
    if (grid.writeFailed() && out.error() == EPIPE) return kExitClosedPipe;

    // How the run ended, then the summary of what it did.
    int status = kExitFailed;
    if (grid.writeFailed()) {
        std::cerr << "veldorik-check: cannot write " << out.name() << ": "
                  << systemError(out.error()) << "\n";
    } else if (outcome.end == RunEnd::Done) {
        status = outcome.rowFailures > 0 ? kExitRowFailures : kExitDone;
    } else if (outcome.end == RunEnd::Stopped) {
        std::cerr << "veldorik-check: interrupted after " << outcome.rowsDone << " rows\n";
        status = kExitInterrupted;
    } else {
        std::cerr << "veldorik-check: line " << outcome.line << " (" << outcome.page
                  << "): " << messageText(outcome.failure, Language::English) << "\n";
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    RunSummary summary = grid.summary();
    summary.setRequests(outcome.requests);
    if (outcome.paidQueries)
        summary.setPaidQueries(outcome.paidQueries->sent, outcome.paidQueries->askingEverything);
    std::cerr << "veldorik-check: " << summary.text(runPages.lineCount(), elapsed);
    if (resumed) std::cerr << " (" << resumed->lines.size() << " rows done before)";
    std::cerr << "\n";
    return status;
}
