#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/Message.h"
#include "base/Pacing.h"
#include "base/Timing.h"
#include "net/Http.h"
#include "plan/QueryPlan.h"
#include "run/Proxy.h"
#include "search/LineSources.h"
#include "search/RowResult.h"
#include "search/SearchBackend.h"

namespace veldorik {

class LiveCheck;
class StopFlag;

// --- The seams through which a run meets the world -----------------------------------------

// The results grid: three text columns, row 0 the header, row i + 1 the results of line i. The
// run writes each cell as its check goes, so that a grid on screen shows the work under way,
// and hands over each row once it is finished. How many rows a grid shows is the grid's own.
class ResultsGrid {
public:
    virtual ~ResultsGrid() = default;
    // A run begins writing into the grid.
    virtual void runBegins() {}
    virtual void setCell(int column, int row, const std::string& text) = 0;
    // A row is finished: everything that shows or keeps it takes it from here.
    virtual void rowDone(const RowResult& /*row*/) {}
};

class Progress {
public:
    virtual ~Progress() = default;
    virtual void setRange(int minimum, int maximum) = 0;
    virtual void setPosition(int position) = 0;
};

class AuthorPage {
public:
    virtual ~AuthorPage() = default;
    // Reloads the author's page; never fails towards its caller.
    virtual void reload() = 0;
};

// --- The run ------------------------------------------------------------------------------

struct RunOptions {
    bool pageCheck = true;
    bool linkCheck = true;
    bool quoted = true;
    bool useProxy = false;
    std::string proxyAddress;  // "host:port", read when useProxy is set
    std::string probeUrl = std::string(kProbeUrl);
    // The pause after each row ranges over 0 to pauseRange - 1 ms (0: no pause); none given,
    // the back end's own default.
    std::optional<std::uint32_t> pauseRange;
    // At most this many queries in flight at once, when the back end can ask several
    // (SearchBackend::lane); 1: one at a time.
    unsigned maxInFlight = 1;
};

struct RunSeams {
    const LineSource& pages;
    const LineSource& anchors;
    ResultsGrid& grid;
    Progress& progress;
    SearchBackend& backend;  // where the queries go (makeSearchBackend)
    HttpGet& http;           // probes the proxy
    Sleeper& sleeper;
    PacingGenerator& pacing;
    AuthorPage* authorPage = nullptr;
    const StopFlag* stop = nullptr;
    LiveCheck* live = nullptr;  // fetches each page to see the link on it, when given
    // The table the lines came from, when they came from one: each row's donor as written and
    // acceptor go to the live check, and the row carries its LineLink.
    const LinkSource* links = nullptr;
};

enum class RunEnd { Done, Failed, Stopped };

// A deferred run's operations: those it submitted (each a paid query), and those an earlier
// run submitted and it collected from the journal.
struct DeferredCounts {
    std::size_t submitted = 0;
    std::size_t collected = 0;
    std::size_t givenUp = 0;  // not answered within the run's wait: their rows failed
};

struct RunOutcome {
    RunEnd end = RunEnd::Done;
    std::string message;  // for Failed: what the error box shows (the checker's words)
    std::size_t rowsDone = 0;
    std::size_t rowFailures = 0;  // checks whose cell reads "ошибка: ..." (the run went on)
    std::size_t requests = 0;     // HTTP requests sent to the search service: every retry, and
                                  // a deferred run's submissions and polls alike
    // With a back end that pays per query: the queries sent (a query tried again counted once),
    // and how many asking every check of every row begun would have sent.
    std::optional<QueryCounts> paidQueries;
    std::optional<DeferredCounts> deferred;  // with deferred queries
    // Rows that had the live check asked of them but neither an acceptor of their own nor the
    // run's target: their live cell reads "не проверялась".
    std::size_t liveWithoutTarget = 0;
    Message failure;              // for Failed: the message, to be told in any language
    // The row the run was at when it ended: its list line (0 when none began) and page.
    std::size_t line = 0;
    std::string page;
    ProxyUse proxy = ProxyUse::Direct;  // how the run's proxy was decided
};

// The page address a line of the page list stands for: the line without the spaces and tabs
// around it (typing slips that would break the request line). Empty: nothing to ask about.
std::string pageAddress(std::string_view line);

// The most queries a run over these lists may send (QueryBound), for a back end that pays per
// query or not.
std::size_t mostQueries(const RunOptions& options, bool paid, const LineSource& pages,
                        const LineSource& anchors);

// The message of a run over an empty page list.
inline constexpr std::string_view kEmptyListMessage = "TProgressBar property out of range";

// Walks the page list: for each line sends the page query and a link query as the options ask
// (those a back end that pays per query needs, in the order QueryPlan gives), fetches the page
// for the live check when the seams have one, writes the verdicts into the grid and pauses.
// Stops at the first failed request, keeping the
// rows already done; a check that its back end reports as this row's failure only gets
// "ошибка: <reason>" in its cell, and the run goes on. With maxInFlight above 1 and a back end
// that has lanes, up to that many rows are asked at once, each on a thread and lane of its own,
// and handed to the grid in list order (their cells once the row is finished); a stop or a
// failure ends every query in flight, and every row finished by then is handed over.
RunOutcome runCheck(const RunOptions& options, RunSeams& seams);

}  // namespace veldorik
