#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/Http.h"
#include "base/Pacing.h"
#include "search/SearchBackend.h"

namespace veldorik {

class StopFlag;

// The search front end that the three queries address, and the page fetched to find out
// whether a proxy works: a plain-HTTP page that answers 2xx without a redirect.
inline constexpr std::string_view kSearchHost = "yandex.ru";
inline constexpr std::string_view kProbeUrl = "http://example.com/";

// --- The seams through which a run meets the world -----------------------------------------

// A list of lines (page addresses or anchor phrases), read at the moment they are needed.
class LineSource {
public:
    virtual ~LineSource() = default;
    virtual std::size_t lineCount() const = 0;
    // Line i; a line past the end reads as empty.
    virtual std::string line(std::size_t i) const = 0;
};

class VectorLines final : public LineSource {
public:
    explicit VectorLines(std::vector<std::string> lines = {}) : m_lines(std::move(lines)) {}
    std::size_t lineCount() const override { return m_lines.size(); }
    std::string line(std::size_t i) const override {
        return i < m_lines.size() ? m_lines[i] : std::string();
    }

private:
    std::vector<std::string> m_lines;
};

// The results grid: three text columns, row 0 the header, row i + 1 the results of line i.
class ResultsGrid {
public:
    virtual ~ResultsGrid() = default;
    virtual int rowCount() const = 0;
    virtual void setRowCount(int rows) = 0;
    virtual void setCell(int column, int row, const std::string& text) = 0;
    // The page and the anchor behind row `row`, told whenever cell 0 is written: cell 0 joins
    // them with "/", which addresses hold too, so it cannot be split back.
    virtual void setRowSource(int /*row*/, const std::string& /*page*/,
                              const std::string& /*anchor*/) {}
    // Called once a row is complete, so that it can be shown (or written out) at once.
    virtual void rowDone(int /*row*/) {}
    // Called after each check's query with what was sent and what came back; the cell in
    // `column` of `row` holds (or is about to hold) its verdict.
    virtual void queryDone(int /*row*/, int /*column*/, const QueryRecord& /*record*/) {}
};

class Progress {
public:
    virtual ~Progress() = default;
    virtual void setRange(int minimum, int maximum) = 0;
    virtual void setPosition(int position) = 0;
};

class Sleeper {
public:
    virtual ~Sleeper() = default;
    // Sleeps `ms` milliseconds; false when the pause was cut short by a stop.
    virtual bool sleep(std::uint32_t ms) = 0;
};

// Sleeps on a StopFlag, so that a stop ends the pause at once.
class StopFlagSleeper final : public Sleeper {
public:
    explicit StopFlagSleeper(StopFlag& stop) : m_stop(stop) {}
    bool sleep(std::uint32_t ms) override;

private:
    StopFlag& m_stop;
};

class AuthorPage {
public:
    virtual ~AuthorPage() = default;
    // Reloads the author's page; never fails towards its caller.
    virtual void reload() = 0;
};

// --- The run ------------------------------------------------------------------------------

inline constexpr int kInitialRowCount = 15;

struct RunOptions {
    bool pageCheck = true;
    bool linkCheck = true;
    bool quoted = true;
    bool useProxy = false;
    std::string proxyAddress;  // "host:port", read when useProxy is set
    std::string searchHost = std::string(kSearchHost);
    std::string probeUrl = std::string(kProbeUrl);
    std::uint32_t pauseRange = PacingGenerator::kDefaultRange;  // 0: no pause
};

struct RunSeams {
    const LineSource& pages;
    const LineSource& anchors;
    ResultsGrid& grid;
    Progress& progress;
    HttpGet& http;
    Sleeper& sleeper;
    PacingGenerator& pacing;
    AuthorPage* authorPage = nullptr;
    const StopFlag* stop = nullptr;
    // Where the queries go; none means the result pages of options.searchHost through `http`.
    SearchBackend* backend = nullptr;
};

enum class RunEnd { Done, Failed, Stopped };

struct RunOutcome {
    RunEnd end = RunEnd::Done;
    std::string message;  // for Failed: what the error box shows
    std::size_t rowsDone = 0;
    std::size_t rowFailures = 0;  // checks whose cell reads "ошибка: ..." (the run went on)
};

// The page address a line of the page list stands for: the line without the spaces and tabs
// around it (typing slips that would break the request line). Empty: nothing to ask about.
std::string pageAddress(std::string_view line);

// The message of a run over an empty page list.
inline constexpr std::string_view kEmptyListMessage = "TProgressBar property out of range";

// Walks the page list: for each line sends the page query and a link query as the options ask,
// writes the verdicts into the grid and pauses. Stops at the first failed request, keeping the
// rows already done; a check that its back end reports as this row's failure only gets
// "ошибка: <reason>" in its cell, and the run goes on.
RunOutcome runCheck(const RunOptions& options, RunSeams& seams);

// Before a run with the use-proxy box ticked: sets the proxy from "host:port" (an address
// without a colon gives an empty host, so everything goes direct) and probes it; a proxy that
// fails the probe is dropped (host emptied), so that the run goes direct. Returns false when
// the proxy was dropped, for a caller that wants to say so; the run itself reports nothing.
// A probe cut short by `stop` proved nothing: the proxy then stays set.
bool prepareProxy(std::string_view proxyAddress, std::string_view probeUrl, HttpGet& http,
                  const StopFlag* stop = nullptr);

enum class ProxyTestResult { BadAddress, Alive, Dead };

// The proxy test button: a malformed address touches nothing; otherwise the proxy is set and
// stays set whatever the probe says.
ProxyTestResult testProxy(std::string_view proxyAddress, std::string_view probeUrl, HttpGet& http);

}  // namespace veldorik
