#include "run/CheckRun.h"

#include "net/ProxyAddress.h"
#include "html/Queries.h"
#include "base/StopFlag.h"

namespace veldorik {

bool StopFlagSleeper::sleep(std::uint32_t ms) {
    return !m_stop.sleepFor(std::chrono::milliseconds(ms));
}

bool prepareProxy(std::string_view proxyAddress, std::string_view probeUrl, HttpGet& http,
                  const StopFlag* stop) {
    const ProxyAddress address = parseProxyAddress(proxyAddress);
    http.setProxy(address.host, address.port);
    DiscardSink drop;
    if (http.get(probeUrl, drop).ok) return true;
    if (stop && stop->requested()) return false;
    http.setProxy(std::string(), http.proxyPort());
    return false;
}

ProxyTestResult testProxy(std::string_view proxyAddress, std::string_view probeUrl, HttpGet& http) {
    const ProxyAddress address = parseProxyAddress(proxyAddress);
    if (!address.hasColon) return ProxyTestResult::BadAddress;
    http.setProxy(address.host, address.port);
    DiscardSink drop;
    return http.get(probeUrl, drop).ok ? ProxyTestResult::Alive : ProxyTestResult::Dead;
}

namespace {

// Asks one check of the back end and writes what came of it into cell (column, row): the
// verdict, or "ошибка: ..." for a failure of this row alone. A check that ends the run, is
// stopped or throws leaves that cell empty, so that no verdict of an earlier run stands there
// (and a save does not write one).
template <typename Ask>
SearchOutcome checkInto(ResultsGrid& grid, int column, int row, Ask&& ask) {
    SearchOutcome result;
    try {
        result = ask();
    } catch (...) {
        grid.setCell(column, row, std::string());
        throw;
    }
    grid.queryDone(row, column, result.record);
    switch (result.kind) {
        case SearchOutcome::Kind::Verdict: grid.setCell(column, row, result.text); break;
        case SearchOutcome::Kind::RowFailure:
            grid.setCell(column, row, rowFailureCell(result.text));
            break;
        case SearchOutcome::Kind::RunFailure: grid.setCell(column, row, std::string()); break;
    }
    return result;
}

}  // namespace

std::string pageAddress(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::string();
    return std::string(line.substr(first, line.find_last_not_of(" \t") - first + 1));
}

RunOutcome runCheck(const RunOptions& options, RunSeams& s) {
    const auto stopped = [&] { return s.stop && s.stop->requested(); };
    if (s.authorPage) s.authorPage->reload();

    const std::size_t count = s.pages.lineCount();
    if (count == 0) return {RunEnd::Failed, std::string(kEmptyListMessage), 0};
    s.progress.setRange(0, static_cast<int>(count) - 1);
    s.progress.setPosition(0);

    if (options.useProxy) prepareProxy(options.proxyAddress, options.probeUrl, s.http, s.stop);
    HtmlSearch html(s.http, options.searchHost);
    SearchBackend& backend = s.backend ? *s.backend : html;
    // The API back ends go through whatever proxy the client has, as the result pages do.
    if (s.backend) backend.setProxy(s.http.proxyHost(), s.http.proxyPort());

    RunOutcome outcome;
    const std::size_t lines = s.pages.lineCount();
    for (std::size_t i = 0; i < lines; ++i) {
        if (stopped()) return {RunEnd::Stopped, {}, outcome.rowsDone};
        s.progress.setPosition(static_cast<int>(i));
        if (i > 13) s.grid.setRowCount(s.grid.rowCount() + 1);
        const int row = static_cast<int>(i) + 1;
        const std::string page = pageAddress(s.pages.line(i));
        const std::string anchor = s.anchors.line(i);
        const std::string pageAndAnchor = page + "/" + anchor;

        const auto fail = [&](SearchOutcome& failed) {
            return RunOutcome{stopped() ? RunEnd::Stopped : RunEnd::Failed,
                              stopped() ? std::string() : std::move(failed.text),
                              outcome.rowsDone, outcome.rowFailures};
        };

        if (page.empty()) {
            // Nothing to ask about: no request, and no cell of an earlier run left standing.
            for (int column = 0; column < 3; ++column) s.grid.setCell(column, row, std::string());
        } else if (options.pageCheck) {
            s.grid.setCell(2, row, statusNotChecked());
            s.grid.setCell(0, row, page);
            s.grid.setRowSource(row, page, anchor);
            SearchOutcome result =
                checkInto(s.grid, 1, row, [&] { return backend.pageCheck(page); });
            if (result.kind == SearchOutcome::Kind::RunFailure) return fail(result);
            outcome.rowFailures += result.kind == SearchOutcome::Kind::RowFailure;
        } else {
            s.grid.setCell(1, row, statusNotChecked());
        }

        if (!page.empty() && options.linkCheck && !anchor.empty()) {
            s.grid.setCell(0, row, pageAndAnchor);
            s.grid.setRowSource(row, page, anchor);
            SearchOutcome result = checkInto(
                s.grid, 2, row, [&] { return backend.linkCheck(page, anchor, options.quoted); });
            if (result.kind == SearchOutcome::Kind::RunFailure) return fail(result);
            outcome.rowFailures += result.kind == SearchOutcome::Kind::RowFailure;
        }
        if (!page.empty() && !options.linkCheck) {
            s.grid.setCell(0, row, pageAndAnchor);
            s.grid.setRowSource(row, page, anchor);
            s.grid.setCell(2, row, statusNotChecked());
        }
        s.grid.rowDone(row);
        ++outcome.rowsDone;

        if (options.pauseRange > 0 && !s.sleeper.sleep(s.pacing.next(options.pauseRange)))
            return {RunEnd::Stopped, {}, outcome.rowsDone, outcome.rowFailures};
    }
    s.progress.setPosition(0);
    return outcome;
}

}  // namespace veldorik
