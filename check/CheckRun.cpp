/*
 * Walks a list of pages and their anchors, asks the search service up to two questions per line
 * and puts the verdicts in a grid. Control runs in one loop: fill the row, search, store the
 * verdict, mark the row done, pause. The first failed search ends the run, and a stop request is
 * noticed before a line, after a failed search and during a pause. The grid, progress, HTTP client
 * and sleeper come in from the caller, so the loop itself owns none of them.
 */
#include "CheckRun.h"

#include "ProxyAddress.h"
#include "Queries.h"
#include "ResultPage.h"
#include "StopFlag.h"

namespace veldorik {

// sleepFor() answers true when a stop was requested, the sleeper true when the pause ran its full
// length, hence the negation.
bool StopFlagSleeper::sleep(std::uint32_t ms) {
    return !m_stop.sleepFor(std::chrono::milliseconds(ms));
}

// Tries the proxy with one probe request and, if that fails, clears the host so that the run goes
// on without a proxy. The port is kept as it was.
void prepareProxy(std::string_view proxyAddress, std::string_view probeUrl, HttpGet& http) {
    const ProxyAddress address = parseProxyAddress(proxyAddress);
    http.setProxy(address.host, address.port);
    DiscardSink drop;
    if (!http.get(probeUrl, drop).ok) http.setProxy(std::string(), http.proxyPort());
}

ProxyTestResult testProxy(std::string_view proxyAddress, std::string_view probeUrl, HttpGet& http) {
    const ProxyAddress address = parseProxyAddress(proxyAddress);
    // An address without a colon is refused before the client is touched or a request made.
    if (!address.hasColon) return ProxyTestResult::BadAddress;
    http.setProxy(address.host, address.port);
    DiscardSink drop;
    return http.get(probeUrl, drop).ok ? ProxyTestResult::Alive : ProxyTestResult::Dead;
}

namespace {

// One search request and its verdict, or the failure that ends the run.
struct Search {
    bool ok;
    std::string verdictOrMessage;
};

Search search(HttpGet& http, const std::string& url) {
    ResultPage page;
    GetResult result = http.get(url, page);
    if (!result.ok) return {false, std::move(result.message)};
    // A transfer that succeeded may still have brought something other than results, so the page
    // is asked before its verdict is used.
    if (auto failure = page.notAResultPage()) return {false, std::move(*failure)};
    return {true, page.verdict()};
}

}  // namespace

RunOutcome runCheck(const RunOptions& options, RunSeams& s) {
    const auto stopped = [&] { return s.stop && s.stop->requested(); };
    if (s.authorPage) s.authorPage->reload();

    const std::size_t count = s.pages.lineCount();
    if (count == 0) return {RunEnd::Failed, std::string(kEmptyListMessage), 0};
    s.progress.setRange(0, static_cast<int>(count) - 1);
    s.progress.setPosition(0);

    if (options.useProxy) prepareProxy(options.proxyAddress, options.probeUrl, s.http);

    RunOutcome outcome;
    const std::size_t lines = s.pages.lineCount();
    for (std::size_t i = 0; i < lines; ++i) {
        if (stopped()) return {RunEnd::Stopped, {}, outcome.rowsDone};
        s.progress.setPosition(static_cast<int>(i));
        if (i > 13) s.grid.setRowCount(s.grid.rowCount() + 1);
        const int row = static_cast<int>(i) + 1;
        const std::string page = s.pages.line(i);
        const std::string anchor = s.anchors.line(i);
        const std::string pageAndAnchor = page + "/" + anchor;

        // A stop can itself make the request fail, so the flag decides: a stopped run ends without
        // an error message. The failing row isn't counted.
        const auto fail = [&](Search& failed) {
            return RunOutcome{stopped() ? RunEnd::Stopped : RunEnd::Failed,
                              stopped() ? std::string() : std::move(failed.verdictOrMessage),
                              outcome.rowsDone};
        };

        if (options.pageCheck) {
            s.grid.setCell(2, row, statusNotChecked());
            s.grid.setCell(0, row, page);
            s.grid.setRowSource(row, page, anchor);
            Search result = search(s.http, pageQuery(options.searchHost, page));
            if (!result.ok) return fail(result);
            s.grid.setCell(1, row, result.verdictOrMessage);
        } else {
            s.grid.setCell(1, row, statusNotChecked());
        }

        // With an empty anchor there is nothing to search for, so no request is sent.
        if (options.linkCheck && !anchor.empty()) {
            s.grid.setCell(0, row, pageAndAnchor);
            s.grid.setRowSource(row, page, anchor);
            Search result =
                search(s.http, linkQuery(options.searchHost, page, anchor, options.quoted));
            if (!result.ok) return fail(result);
            s.grid.setCell(2, row, result.verdictOrMessage);
        }
        if (!options.linkCheck) {
            s.grid.setCell(0, row, pageAndAnchor);
            s.grid.setRowSource(row, page, anchor);
            s.grid.setCell(2, row, statusNotChecked());
        }
        s.grid.rowDone(row);
        ++outcome.rowsDone;

        // The row is already counted when the pause begins, so a stop here still includes it.
        if (options.pauseRange > 0 && !s.sleeper.sleep(s.pacing.next(options.pauseRange)))
            return {RunEnd::Stopped, {}, outcome.rowsDone};
    }
    s.progress.setPosition(0);
    return outcome;
}

}  // namespace veldorik
