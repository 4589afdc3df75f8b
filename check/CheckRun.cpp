#include "CheckRun.h"

#include "ProxyAddress.h"
#include "Queries.h"
#include "StopFlag.h"

namespace veldorik {

bool StopFlagSleeper::sleep(std::uint32_t ms) {
    return !m_stop.sleepFor(std::chrono::milliseconds(ms));
}

bool prepareProxy(std::string_view proxyAddress, std::string_view probeUrl, HttpGet& http) {
    const ProxyAddress address = parseProxyAddress(proxyAddress);
    http.setProxy(address.host, address.port);
    DiscardSink drop;
    if (http.get(probeUrl, drop).ok) return true;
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

RunOutcome runCheck(const RunOptions& options, RunSeams& s) {
    const auto stopped = [&] { return s.stop && s.stop->requested(); };
    if (s.authorPage) s.authorPage->reload();

    const std::size_t count = s.pages.lineCount();
    if (count == 0) return {RunEnd::Failed, std::string(kEmptyListMessage), 0};
    s.progress.setRange(0, static_cast<int>(count) - 1);
    s.progress.setPosition(0);

    if (options.useProxy) prepareProxy(options.proxyAddress, options.probeUrl, s.http);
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
        const std::string page = s.pages.line(i);
        const std::string anchor = s.anchors.line(i);
        const std::string pageAndAnchor = page + "/" + anchor;

        const auto fail = [&](SearchOutcome& failed) {
            return RunOutcome{stopped() ? RunEnd::Stopped : RunEnd::Failed,
                              stopped() ? std::string() : std::move(failed.text),
                              outcome.rowsDone, outcome.rowFailures};
        };
        const auto cellText = [&](SearchOutcome& result) {
            if (result.kind != SearchOutcome::Kind::RowFailure) return std::move(result.text);
            ++outcome.rowFailures;
            return rowFailureCell(result.text);
        };

        if (options.pageCheck) {
            s.grid.setCell(2, row, statusNotChecked());
            s.grid.setCell(0, row, page);
            SearchOutcome result = backend.pageCheck(page);
            s.grid.queryDone(row, 1, result.record);
            if (result.kind == SearchOutcome::Kind::RunFailure) return fail(result);
            s.grid.setCell(1, row, cellText(result));
        } else {
            s.grid.setCell(1, row, statusNotChecked());
        }

        if (options.linkCheck && !anchor.empty()) {
            s.grid.setCell(0, row, pageAndAnchor);
            SearchOutcome result = backend.linkCheck(page, anchor, options.quoted);
            s.grid.queryDone(row, 2, result.record);
            if (result.kind == SearchOutcome::Kind::RunFailure) return fail(result);
            s.grid.setCell(2, row, cellText(result));
        }
        if (!options.linkCheck) {
            s.grid.setCell(0, row, pageAndAnchor);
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
