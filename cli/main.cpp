// veldorik-check: the index check from the command line, for batch work and scripts.

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "CheckRun.h"
#include "EngineOptions.h"
#include "HttpClient.h"
#include "Lines.h"
#include "MemoryGrid.h"
#include "ProxyAddress.h"
#include "ResultsFile.h"
#include "StopFlag.h"
#include "Text.h"

using namespace veldorik;

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;
constexpr int kExitRowFailures = 3;
constexpr int kExitInterrupted = 130;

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
                       page, and a proxy that fails is dropped (the run goes direct)
  --search-host HOST   the search engine's host, HOST or HOST:PORT (default: %s)
  --probe-url URL      the page fetched to try the proxy (default: %s)
  --pause-max MS       pause 0 to MS-1 milliseconds after each row (default: 5000
                       for html, 0 for the API back ends; 0: no pause)
  -o FILE              write the results to FILE (default: standard output)
  --encoding ENC       encoding of the input and output files: utf-8 (default) or cp1251
  -h, --help           show this text

%s
Time-outs: 15 s to connect, 30 s without a byte from the server, 120 s for a whole request.
A progress bar goes to standard error when it is a terminal.

Exit status: 0 all rows done; 1 a failed request stopped the run (its message on
standard error; the rows done before it are written); 2 bad usage or an unreadable
file; 3 all rows done, but some check reads "ошибка: ..." (the API refused its query);
130 interrupted (the rows done are written).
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

std::vector<std::string> readList(const std::string& path, bool cp1251) {
    std::string text;
    if (path == "-") {
        text.assign(std::istreambuf_iterator<char>(std::cin), {});
    } else {
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            std::cerr << "veldorik-check: cannot read " << path << ": " << std::strerror(errno)
                      << "\n";
            std::exit(kExitUsage);
        }
        text.assign(std::istreambuf_iterator<char>(in), {});
        if (in.bad()) {
            std::cerr << "veldorik-check: cannot read " << path << "\n";
            std::exit(kExitUsage);
        }
    }
    return splitLines(cp1251 ? text : utf8ToCp1251(text));
}

// Writes each row as soon as the run has finished it, and draws the progress bar.
class StreamingGrid final : public MemoryGrid, public Progress {
public:
    StreamingGrid(std::ostream& out, bool cp1251, bool showProgress)
        : m_out(out), m_cp1251(cp1251), m_showProgress(showProgress),
          m_started(std::chrono::steady_clock::now()) {}

    void rowDone(int row) override {
        const ResultRow& cells = rows().at(static_cast<std::size_t>(row));
        if (!cells[0].empty()) {
            const std::string line = resultLine(cells);
            m_out << (m_cp1251 ? line : cp1251ToUtf8(line)) << "\r\n";
            m_out.flush();
        }
        m_done = row;
        draw();
    }
    void setRange(int, int maximum) override { m_total = maximum + 1; }
    void setPosition(int) override {}
    void finish() {
        if (m_showProgress && m_drawn) std::cerr << "\n";
    }

private:
    void draw() {
        if (!m_showProgress || m_total <= 0) return;
        constexpr int width = 30;
        const int filled = static_cast<int>(static_cast<long long>(width) * m_done / m_total);
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
        const long left = m_done > 0 ? static_cast<long>(elapsed / m_done * (m_total - m_done)) : 0;
        char buf[160];
        std::snprintf(buf, sizeof buf, "\r[%s%s] %d/%d rows, %ld:%02ld left ",
                      std::string(static_cast<std::size_t>(filled), '#').c_str(),
                      std::string(static_cast<std::size_t>(width - filled), '.').c_str(), m_done,
                      m_total, left / 60, left % 60);
        std::cerr << buf << std::flush;
        m_drawn = true;
    }

    std::ostream& m_out;
    bool m_cp1251;
    bool m_showProgress;
    bool m_drawn = false;
    int m_total = 0;
    int m_done = 0;
    std::chrono::steady_clock::time_point m_started;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = parseArguments(argc, argv);
    const VectorLines pages(readList(options.pagesPath, options.cp1251));
    const VectorLines anchors(options.anchorsPath ? readList(*options.anchorsPath, options.cp1251)
                                                  : std::vector<std::string>{});
    if (pages.lineCount() == 0) {
        std::cerr << "veldorik-check: the page list " << options.pagesPath << " has no lines\n";
        return kExitUsage;
    }

    std::ofstream file;
    if (options.outputPath) {
        file.open(*options.outputPath, std::ios::binary | std::ios::trunc);
        if (!file) {
            std::cerr << "veldorik-check: cannot write " << *options.outputPath << ": "
                      << std::strerror(errno) << "\n";
            return kExitUsage;
        }
    }
    std::ostream& out = options.outputPath ? static_cast<std::ostream&>(file) : std::cout;

    // Ctrl+C ends the run at once; the rows already done are written by then.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    StopFlag stop;
    std::thread([&stop, signals] {
        int received = 0;
        sigwait(&signals, &received);
        stop.request();
    }).detach();

    HttpClient http({}, &stop);
    StreamingGrid grid(out, options.cp1251, isatty(STDERR_FILENO) == 1);
    StopFlagSleeper sleeper(stop);
    PacingGenerator pacing;
    grid.setRowCount(kInitialRowCount);
    ApiBackend engine(options.engine.settings, &stop, sleeper);
    RunSeams seams{pages, anchors, grid, grid, http, sleeper, pacing, nullptr, &stop,
                   engine.backend()};
    const RunOutcome outcome = runCheck(options.run, seams);
    grid.finish();
    out.flush();
    if (!out) {
        std::cerr << "veldorik-check: cannot write the results\n";
        return kExitFailed;
    }
    switch (outcome.end) {
        case RunEnd::Done: return outcome.rowFailures > 0 ? kExitRowFailures : kExitDone;
        case RunEnd::Stopped:
            std::cerr << "veldorik-check: interrupted after " << outcome.rowsDone << " rows\n";
            return kExitInterrupted;
        case RunEnd::Failed:
            std::cerr << "veldorik-check: " << cp1251ToUtf8(outcome.message) << "\n";
            return kExitFailed;
    }
    return kExitFailed;
}
