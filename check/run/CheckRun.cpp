#include "run/CheckRun.h"

#include <optional>
#include <utility>

#include "base/StopFlag.h"
#include "live/LiveCheck.h"
#include "run/LineLimit.h"
#include "run/RowAsking.h"
#include "run/RowLoop.h"
#include "run/RowPause.h"
#include "search/Verdicts.h"

namespace veldorik {

using namespace runparts;

std::string pageAddress(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::string();
    return std::string(line.substr(first, line.find_last_not_of(" \t") - first + 1));
}

namespace {

// The outcome of a run that cannot begin: an empty page list, or one too long.
std::optional<RunOutcome> refused(std::size_t count) {
    if (count == 0) {
        RunOutcome empty;
        empty.end = RunEnd::Failed;
        empty.message = std::string(kEmptyListMessage);
        empty.failure = Message::said(std::string(kEmptyListMessage));
        return empty;
    }
    if (std::optional<Message> refusal = tooManyLines(count)) {
        RunOutcome tooMany;
        tooMany.end = RunEnd::Failed;
        tooMany.failure = *refusal;
        tooMany.message = messageText(*refusal, Language::English);
        return tooMany;
    }
    return std::nullopt;
}

// The rows asked one at a time, each written into the grid as its checks are asked, with the
// pause after each row that sent a request.
std::pair<RunEnd, std::optional<SearchOutcome>> oneAtATime(const RunOptions& options, RunSeams& s,
                                                           RunShare& share,
                                                           std::uint32_t pauseRange,
                                                           RunOutcome& outcome) {
    const auto ended = [](RunEnd how, std::optional<SearchOutcome> failure = std::nullopt) {
        return std::pair{how, std::move(failure)};
    };
    RowHandOver handOver(options, s, outcome);
    const std::size_t lines = s.pages.lineCount();
    for (std::size_t i = 0; i < lines; ++i) {
        if (s.stop && s.stop->requested()) return ended(RunEnd::Stopped);
        s.progress.setPosition(static_cast<int>(i));
        RowResult r = rowOf(s, i);
        handOver.blame(r);
        const CellWriter setCell = [&](int column, const std::string& text) {
            r.cells[static_cast<std::size_t>(column)] = text;
            s.grid.setCell(column, r.row, text);
        };
        SearchOutcome failure;
        if (askRow(r, s.backend, options, s.stop, share, setCell, failure) != RowEnd::Done)
            return ended(RunEnd::Failed, std::move(failure));
        if (!handOver.finish(r)) return ended(RunEnd::Stopped);
        handOver.unblame();

        if (pauseRange > 0 && sentRequest(r) && !s.sleeper.sleep(s.pacing.next(pauseRange)))
            return ended(RunEnd::Stopped);
    }
    return ended(RunEnd::Done);
}

// Asks the rows the way the back end and the options allow: through the back end's queue of
// deferred queries, on its lanes, or one at a time.
std::pair<RunEnd, std::optional<SearchOutcome>> askRows(const RunOptions& options, RunSeams& s,
                                                        QueryPlan& plan, RunOutcome& outcome) {
    const std::uint32_t pauseRange = options.pauseRange.value_or(s.backend.defaultPauseRange());
    if (s.backend.waitsForAnswers())
        if (RunEnded ended = runDeferred(options, s, plan, outcome)) return std::move(*ended);
    RunShare share{plan, outcome.requests, outcome.rowFailures};
    // The live check fetches pages one at a time, as a person would: a run with it keeps to one
    // row at a time too (a deferred run's pages are fetched as its rows are handed over).
    if (options.maxInFlight > 1 && !s.live)
        if (RunEnded ended = runInFlight(options, s, share, pauseRange, outcome))
            return std::move(*ended);
    return oneAtATime(options, s, share, pauseRange, outcome);
}

}  // namespace

RunOutcome runCheck(const RunOptions& options, RunSeams& s) {
    if (s.authorPage) s.authorPage->reload();
    const std::size_t count = s.pages.lineCount();
    if (std::optional<RunOutcome> refusal = refused(count)) return *refusal;
    s.progress.setRange(0, static_cast<int>(count) - 1);
    s.progress.setPosition(0);
    s.grid.runBegins();

    RunOutcome outcome;
    outcome.proxy = applyProxy({options.useProxy, options.proxyAddress, options.probeUrl},
                               s.backend, s.http, s.stop);
    if (s.live) s.live->setProxy(s.http.proxyHost(), s.http.proxyPort());
    QueryPlan plan({options.pageCheck, options.linkCheck, s.backend.paysPerQuery()});
    auto [how, failed] = askRows(options, s, plan, outcome);
    if (how == RunEnd::Done) s.progress.setPosition(0);
    // The run ends keeping what it counted. A stop asked for at any moment before this wins: a
    // request that failed because it was stopped is a stop, not a failure.
    if (how == RunEnd::Failed && s.stop && s.stop->requested()) how = RunEnd::Stopped;
    if (s.backend.paysPerQuery()) outcome.paidQueries = plan.counts();
    // What a deferred run paid for: its submissions, each query submitted again counted again.
    if (outcome.paidQueries && outcome.deferred)
        outcome.paidQueries->sent = outcome.deferred->submitted;
    outcome.end = how;
    if (how == RunEnd::Failed && failed) {
        outcome.failure = failed->failure;
        outcome.message = messageText(outcome.failure, Language::English);
    }
    return outcome;
}

std::size_t mostQueries(const RunOptions& options, bool paid, const LineSource& pages,
                        const LineSource& anchors) {
    QueryBound bound({options.pageCheck, options.linkCheck, paid});
    for (std::size_t i = 0; i < pages.lineCount(); ++i)
        bound.addRow(pageAddress(pages.line(i)), anchors.line(i));
    return bound.most();
}

}  // namespace veldorik
