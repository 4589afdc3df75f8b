// veldorik-check: the index check from the command line, for batch work and scripts.

#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "live/LiveCheck.h"
#include "run/BackendFactory.h"
#include "run/CheckRun.h"
#include "EngineOptions.h"
#include "ExitStatus.h"
#include "HistoryCommand.h"
#include "history/HistoryStore.h"
#include "net/HttpClient.h"
#include "Input.h"
#include "Output.h"
#include "net/ProxyAddress.h"
#include "output/OutputLock.h"
#include "Signals.h"
#include "base/DataFolder.h"
#include "base/ErrorText.h"
#include "base/Lines.h"
#include "base/StopFlag.h"
#include "VeldorikVersion.h"

using namespace veldorik;
using namespace veldorik::cli;

namespace {

const char* const kHelp = R"help(Usage: veldorik-check [options] PAGES [ANCHORS]
       veldorik-check history [--history FILE] [--changed] [--since DATE]
                              [--page TEXT] [--format text|csv|jsonl]

Asks the search engine, for every line of PAGES (a page address, without "http://"
and "www."), whether the page is in its index and whether the indexed page holds the
anchor phrase on the same line of ANCHORS. Either file may be "-" for standard input.

Each finished row is written at once, as a line of the results file:
  ADDRESS[/ANCHOR]: страница - VERDICT, ссылка - VERDICT
with lines ended by CR LF; a row with nothing in its address column is left out.
The API back ends have one more link verdict, "только во входящих ссылках": the
page is found for the anchor only through the text of links pointing to it.
A list line is read up to 4096 characters and the rest skipped, with a warning.

With --live each page is also fetched as it is now, and the line ends in
", на странице - VERDICT": "есть" (a link to the target whose text is the anchor: the
whole phrase, letter case and spaces aside, or with --unquoted its every word; any
link when the line has no anchor), "есть, но ..." with what keeps Yandex from counting
it ("nofollow", "sponsored", "ugc", "в noindex", "страница noindex", "страница
nofollow", "canonical на другую страницу"), "другой текст ссылки", "нет ссылки", or
"нет страницы (HTTP 404)" for a page answered 404 or 410. The page is asked over
https, and over http when https gets no answer; up to 5 redirects are followed (to
http and https only, never from a public address to a local one), a page may be
8 MiB unpacked, its encoding comes from a byte-order mark, the headers or a <meta>
in its first 1024 bytes, by the WHATWG Encoding Standard (none named and no UTF-8:
Windows-1251), its addresses are read by the WHATWG URL Standard. Links that scripts insert are not
seen. Any other failure reads "ошибка: ..." and the run goes on.

Options:
  --no-page            do not ask whether the pages are in the index
  --no-link            do not ask whether the anchors are on the pages
  --unquoted           search the anchor as loose words (default: as an exact phrase)
  --proxy HOST:PORT    go through this HTTP proxy; it is tried first with the probe
                       page, and a proxy that fails is dropped with a warning on
                       standard error (the run goes direct)
  --search-host HOST   the search engine's host, HOST or HOST:PORT (default: %s)
  --probe-url URL      the page fetched to try the proxy (default: %s)
  --live               fetch each page to see whether the link is on it (needs --target);
                       with --no-page --no-link no search query is sent and no key is read
  --target SITE        the site the links point to: a host (any page of it; scheme, port
                       and "www." ignored, a subdomain is another site, Cyrillic names
                       welcome) or HOST/PATH for the pages under PATH (ending at a
                       segment: /catalog is not /catalogue); up to 50 times
  --user-agent TEXT    the User-Agent the live check sends for the pages (default:
                       the program's own); the search requests keep theirs
  --pause-max MS       pause 0 to MS-1 milliseconds after each row (default: 5000
                       for html, 0 for the API back ends; 0: no pause)
  -o FILE              write the results to FILE (default: standard output); the
                       run holds FILE.lock (its process id inside) while it lives,
                       and a second run on FILE exits 2 at once
  --format FMT         text (default): the results file's lines; csv: UTF-8 with a
                       byte-order mark, ';' between fields, a header, one record a row
                       (line, page, anchor, the two verdicts, with --live the column
                       "На странице", error), a field that begins with = + - or @
                       behind a ' to keep it text; jsonl: one JSON object a row with
                       the queries sent (check, query, HTTP status, ms, and for the API
                       back ends reqid, request_id and found); a verdict known without
                       a query of its own says where it came from (page_from,
                       link_from, page_from_line, link_from_line); with --live a "live"
                       object (url, status, redirects, verdict, links, href, anchor,
                       rel, in_noindex, robots, canonical, error)
  --resume             with -o FILE in csv or jsonl: the lines FILE already holds are
                       not asked again, new rows are appended; a torn last record is
                       dropped and its line asked again
  --encoding ENC       encoding of the input and output files: utf-8 (default) or
                       cp1251; in utf-8 a list that is not UTF-8 is refused, and a
                       leading byte-order mark is dropped; in cp1251 a text row with
                       characters outside it is written with '?' and named on
                       standard error
  --history FILE       keep the history of checks in FILE (default:
                       $XDG_DATA_HOME/Veldorik/history.sqlite3, or
                       ~/.local/share/Veldorik/ when XDG_DATA_HOME is unset)
  --no-history         keep no history (and compare with none)
  --fail-on-loss       exit with status 4 when a page or a link that was in the
                       index at its last check is not now, or (with --live) a
                       link that was on its page is gone, has another text or
                       its page is gone
  -h, --help           show this text
  --version            show the program's version

%s
History: every finished row is kept, before it is written, in one SQLite file shared
with the window: the time (UTC), the back end, page, anchor, exact or loose, the
verdicts, the error and the queries sent. A row's previous check is the last one of
the same page, anchor and mode from an earlier run that gave a verdict (a resumed run
is the same run as the one it resumes); jsonl rows carry it as "previous" (null, or
its checked_at and verdicts, "live_verdict" among them). A file that is not this
program's history is refused (exit 2) and left as it is.

"veldorik-check history" shows the latest check of every page, anchor and mode with
its previous verdicts: --changed only those whose verdicts changed, --since DATE
those checked on or after DATE (2026-12-01 or 2026-12-01T09:30:00Z, UTC), --page
TEXT the page TEXT only; as text, each is the results file's line followed by
" (раньше: ...)". A page list named "history" is given as ./history.

At the end of every run a summary goes to standard error: rows done, pages and links
in and not in the index (and links only in incoming links), rows with errors, requests
sent, for the API back ends the paid queries sent and how many asking everything would
have sent, with --live the live verdicts counted, with the history the rows changed and the
pages and links lost since their last check (with --live the live links lost too: "есть"
or "есть, но ..." then "нет ссылки", "другой текст ссылки" or "нет страницы"; a link
no longer counted is a change, not a loss), and the time taken.

Time-outs: 15 s to connect, 30 s without a byte from the server, 120 s for a whole request.
A progress bar goes to standard error when it is a terminal.

Exit status:
  0    all rows done
  1    a failed request stopped the run (its message, naming the list line and
       the page, on standard error), or a write of the results or of the
       history failed (the run stops at the first); the rows done before are
       written (and with queries in flight, those after it that were finished)
  2    bad usage (--live without --target among it), a list that cannot be
       read, is not in its encoding or has a line past 1 MiB without a line
       break, a key file past 64 KiB, a history file that is not this
       program's or cannot be opened, or an -o FILE another run is writing
       (it holds FILE.lock; nothing is sent)
  3    all rows done, but some check reads "ошибка: ..." (the search API
       refused its query, or a live check's page could not be read; the run
       went on)
  4    with --fail-on-loss: a page or a link was lost since its last check
       (with --live, a link gone from its page too)
       (before 3: a run with both ends with 4)
  130  interrupted: a first Ctrl+C or SIGTERM ends the run once the rows done are
       written; a second ends the process at once
  141  the reader of standard output went away (as with "| head"); nothing more
       is said
When more than one holds, the first of 141, 130, 1, 4, 3 is the status.
)help";

struct Options {
    RunOptions run;
    std::string pagesPath;
    std::optional<std::string> anchorsPath;
    std::optional<std::string> outputPath;
    bool cp1251 = false;
    OutputFormat format = OutputFormat::Text;
    bool resume = false;
    EngineOptions engine;
    bool live = false;
    std::vector<LiveTarget> targets;
    std::string userAgent;  // of the live fetches; empty: liveUserAgent()
    std::optional<std::string> historyPath;
    bool noHistory = false;
    bool failOnLoss = false;
};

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
            const std::optional<OutputFormat> named = outputFormatFromName(format);
            if (!named) usageError("--format is text, csv or jsonl, not '" + format + "'");
            o.format = *named;
        } else if (arg == "--resume") {
            o.resume = true;
        } else if (arg == "--live") {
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
        } else if (arg == "--history") {
            o.historyPath = value();
            if (o.historyPath->empty()) usageError("--history is empty");
        } else if (arg == "--no-history") {
            o.noHistory = true;
        } else if (arg == "--fail-on-loss") {
            o.failOnLoss = true;
        } else if (arg == "--encoding") {
            const std::string enc = value();
            if (enc == "utf-8" || enc == "utf8") o.cp1251 = false;
            else if (enc == "cp1251" || enc == "windows-1251") o.cp1251 = true;
            else usageError("--encoding is utf-8 or cp1251, not '" + enc + "'");
        } else if (parseEngineOption(arg, value, o.engine,
                                     [](const std::string& m) { usageError(m); })) {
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
    if (o.live && o.targets.empty()) usageError("--live needs the site the links point to: --target SITE");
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
            std::cerr << "veldorik-check: cannot read " << path << ": " << systemErrorText(error)
                      << "\n";
            std::exit(kExitUsage);
        }
    } else if (errno != ENOENT) {
        std::cerr << "veldorik-check: cannot read " << path << ": " << systemErrorText(errno)
                  << "\n";
        std::exit(kExitUsage);
    }
    auto read = readResumePoint(text, options.format);
    if (auto* problem = std::get_if<std::string>(&read)) {
        std::cerr << "veldorik-check: cannot resume " << path << ": " << *problem << "\n";
        std::exit(kExitUsage);
    }
    ResumePoint point = std::get<ResumePoint>(std::move(read));
    if (point.hasHeader && point.liveColumn != options.live) {
        std::cerr << "veldorik-check: cannot resume " << path << ": it was written "
                  << (point.liveColumn ? "with" : "without") << " --live, and this run is not\n";
        std::exit(kExitUsage);
    }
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

// The history the run keeps its rows in, opened (or made) before anything is written; exits
// with a usage error when it cannot be, a file that is not ours included. `resumes`: the run
// goes on with the rows its results file holds.
std::unique_ptr<HistoryStore> openHistory(const Options& options, bool resumes) {
    if (options.noHistory) return nullptr;
    const std::string path = options.historyPath.value_or(HistoryStore::defaultPath());
    if (path.empty()) {
        std::cerr << "veldorik-check: no home folder for the history; name a file with "
                     "--history FILE, or keep none with --no-history\n";
        std::exit(kExitUsage);
    }
    if (!options.historyPath) {
        // The folder it shares with the window is the user's alone; one that cannot be made is
        // told of by the history.
        std::string warning, ignored;
        makePrivateFolder(dataFolder(), warning, ignored);
        if (!warning.empty()) std::cerr << "veldorik-check: warning: " << warning << "\n";
    }
    try {
        auto store = std::make_unique<HistoryStore>(path, !options.historyPath);
        HistoryRun run;
        run.program = "veldorik-check";
        run.backend = std::string(engineName(options.engine.settings.engine));
        run.exact = options.run.quoted;
        if (options.outputPath) {
            std::error_code ignored;
            run.resultsFile =
                std::filesystem::weakly_canonical(std::filesystem::absolute(*options.outputPath),
                                                  ignored)
                    .string();
        }
        run.resumes = resumes;
        store->beginRun(run);
        return store;
    } catch (const HistoryError& e) {
        std::cerr << "veldorik-check: " << e.what() << "\n";
        std::exit(kExitUsage);
    }
}

// One run per output: a second run on the same file would pay again for every query, and the
// two would write over each other. Exits with a usage error, before anything is sent, when
// another run holds the output's lock. Kept until the process ends, std::exit included.
void lockOutput(const std::string& output) {
    static std::optional<OutputLock> lock;
    lock.emplace(output);
    switch (lock->state()) {
        case OutputLock::State::Held:
        case OutputLock::State::NotAFile:
            return;
        case OutputLock::State::Taken:
            std::cerr << "veldorik-check: " << output << " is being written by another run (process "
                      << (lock->holder() > 0 ? std::to_string(lock->holder()) : "unknown")
                      << ", which holds " << lock->path() << "); wait for it to end\n";
            break;
        case OutputLock::State::Failed:
            std::cerr << "veldorik-check: " << lock->error() << "\n";
            break;
    }
    std::exit(kExitUsage);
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
    // A closed pipe shows as EPIPE from write(), so that the end is the program's own.
    signal(SIGPIPE, SIG_IGN);
    if (argc > 1 && std::string_view(argv[1]) == "history")
        return cli::historyCommand(argc - 1, argv + 1);
    const Options options = parseArguments(argc, argv);
    if (options.outputPath) lockOutput(*options.outputPath);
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

    const std::unique_ptr<HistoryStore> history =
        openHistory(options, resumed && !resumed->lines.empty());

    std::optional<cli::OutputFile> file;
    if (options.outputPath) {
        // A CSV file without its whole header is begun again.
        const bool keep = resumed && (options.format != OutputFormat::Csv || resumed->hasHeader);
        file.emplace(*options.outputPath,
                     keep ? std::optional<std::uint64_t>(resumed->keepBytes) : std::nullopt);
        if (!file->ok()) {
            std::cerr << "veldorik-check: cannot write " << file->name() << ": "
                      << systemErrorText(file->error()) << "\n";
            return kExitUsage;
        }
    }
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
    const auto onQuotaWait = [](std::chrono::system_clock::time_point until) {
        const std::time_t t = std::chrono::system_clock::to_time_t(until);
        std::tm local{};
        char when[32] = "";
        if (localtime_r(&t, &local)) std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
        std::cerr << "veldorik-check: "
                  << messageText({Message::Id::WaitingForQuota, {when}}, Language::English)
                  << "\n";
    };
    // Deferred queries are paid when submitted: their operations are kept beside the results
    // until the run is complete, and a resumed run collects them instead of paying again.
    std::optional<DeferredSettings> deferred = options.engine.deferred;
    if (deferred) {
        deferred->journal = std::make_shared<DeferredJournal>(*options.outputPath + ".pending");
        std::error_code ignored;
        if (!options.resume && std::filesystem::exists(deferred->journal->path(), ignored)) {
            std::cerr << "veldorik-check: " << deferred->journal->path()
                      << " holds deferred queries an earlier run paid for: collect them with "
                         "--resume, or remove the file\n";
            return kExitUsage;
        }
        std::string error;
        if (!deferred->journal->load(error)) {
            std::cerr << "veldorik-check: " << error << "\n";
            return kExitUsage;
        }
        deferred->mostInFlight = options.engine.maxInFlight;
        deferred->tell = [](const std::string& text) {
            static std::mutex told;
            const std::lock_guard lock(told);
            std::cerr << "veldorik-check: " << text << "\n";
        };
    }
    const std::unique_ptr<SearchBackend> backend =
        makeSearchBackend(options.engine.settings, http, &stop, sleeper, onQuotaWait, deferred);
    // A run that may pay says first how much at most.
    if (backend->paysPerQuery() && runPages.lineCount() > 0) {
        const std::size_t most = mostQueries(options.run, true, runPages, runAnchors);
        if (most > 0)
            std::cerr << "veldorik-check: "
                      << costNotice(most, runPages.lineCount(), options.engine.pricePerThousand)
                      << "\n";
    }
    std::optional<LiveCheck> live;
    if (options.live) {
        FetchSettings fetch;
        if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) fetch.caFile = ca;
        if (!options.userAgent.empty()) fetch.userAgent = options.userAgent;
        live.emplace(options.targets, std::move(fetch), &stop);
    }
    RunSeams seams{runPages,  runAnchors, grid, grid,    *backend,
                   http,      sleeper,    pacing, nullptr, &stop, live ? &*live : nullptr};
    const auto started = std::chrono::steady_clock::now();
    // A fault of the program's own ends the run as a failed request would: the rows finished
    // are written, and the summary said.
    RunOutcome outcome;
    std::string fault;
    try {
        if (runPages.lineCount() > 0) outcome = runCheck(options.run, seams);
    } catch (const std::exception& e) {
        fault = e.what();
    } catch (...) {
        fault = "an unknown exception";
    }
    if (!fault.empty()) outcome.end = RunEnd::Failed;
    if (outcome.proxy == ProxyUse::Dropped && !stop.requested())
        std::cerr << "veldorik-check: warning: the proxy " << options.run.proxyAddress
                  << " failed on the probe page " << options.run.probeUrl << "; going direct\n";
    grid.finish();
    if (grid.writeFailed() && out.error() == EPIPE) return kExitClosedPipe;

    // How the run ended, then the summary of what it did.
    int status = kExitFailed;
    const RunSummary& counted = grid.summary();
    if (grid.writeFailed()) {
        std::cerr << "veldorik-check: cannot write " << out.name() << ": "
                  << systemErrorText(out.error()) << "\n";
    } else if (!fault.empty()) {
        std::cerr << "veldorik-check: failed on an error of its own: " << fault << "\n";
    } else if (!grid.historyFailure().empty()) {
        std::cerr << "veldorik-check: " << grid.historyFailure() << "\n";
    } else if (outcome.end == RunEnd::Done) {
        const bool lost = counted.pagesLost() + counted.linksLost() + counted.liveLinksLost() > 0;
        status = options.failOnLoss && lost ? kExitLoss
                 : outcome.rowFailures > 0  ? kExitRowFailures
                                            : kExitDone;
    } else if (outcome.end == RunEnd::Stopped) {
        std::cerr << "veldorik-check: interrupted after " << outcome.rowsDone << " rows\n";
        status = kExitInterrupted;
    } else {
        std::cerr << "veldorik-check: line " << outcome.line << " (" << outcome.page
                  << "): " << messageText(outcome.failure, Language::English) << "\n";
    }
    // Every row is written: no operation is waited for any more.
    if (deferred && !grid.writeFailed() && outcome.end == RunEnd::Done) deferred->journal->remove();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    RunSummary summary = counted;
    summary.setRequests(outcome.requests);
    if (outcome.paidQueries)
        summary.setPaidQueries(outcome.paidQueries->sent, outcome.paidQueries->askingEverything);
    if (deferred)
        summary.setDeferred(outcome.deferred ? outcome.deferred->submitted : 0,
                            outcome.deferred ? outcome.deferred->collected : 0);
    std::cerr << "veldorik-check: " << summary.text(runPages.lineCount(), elapsed);
    if (resumed) std::cerr << " (" << resumed->lines.size() << " rows done before)";
    std::cerr << "\n";
    return status;
}
