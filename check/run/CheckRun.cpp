#include "run/CheckRun.h"

#include <utility>

#include "base/StopFlag.h"
#include "live/LiveCheck.h"
#include "run/LineLimit.h"
#include "run/RowAsking.h"
#include "run/RowPause.h"
#include "search/Verdicts.h"

namespace veldorik {

using namespace runparts;

std::string pageAddress(std::string_view line) {
    const std::size_t first = line.find_first_not_of(" \t");
    if (first == std::string_view::npos) return std::string();
    return std::string(line.substr(first, line.find_last_not_of(" \t") - first + 1));
}

RunOutcome runCheck(const RunOptions& options, RunSeams& s) {
    const auto stopped = [&] { return s.stop && s.stop->requested(); };
    if (s.authorPage) s.authorPage->reload();

    const std::size_t count = s.pages.lineCount();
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
    s.progress.setRange(0, static_cast<int>(count) - 1);
    s.progress.setPosition(0);

    RunOutcome outcome;
    outcome.proxy = applyProxy({options.useProxy, options.proxyAddress, options.probeUrl},
                               s.backend, s.http, s.stop);
    if (s.live) s.live->setProxy(s.http.proxyHost(), s.http.proxyPort());
    const std::uint32_t pauseRange = options.pauseRange.value_or(s.backend.defaultPauseRange());
    QueryPlan plan({options.pageCheck, options.linkCheck, s.backend.paysPerQuery()});
    // Ends the run, keeping what it counted. A stop asked for at any moment before this wins:
    // a request that failed because it was stopped is a stop, not a failure.
    const auto end = [&](RunEnd how, const SearchOutcome* failed = nullptr) {
        if (how == RunEnd::Failed && stopped()) how = RunEnd::Stopped;
        if (s.backend.paysPerQuery()) outcome.paidQueries = plan.counts();
        outcome.end = how;
        if (how == RunEnd::Failed && failed) {
            outcome.failure = failed->failure;
            outcome.message = messageText(outcome.failure, Language::English);
        }
        return outcome;
    };

    if (s.backend.waitsForAnswers()) {
        if (const auto ended = runDeferred(options, s, plan, outcome)) {
            if (ended->first == RunEnd::Done) s.progress.setPosition(0);
            RunOutcome told = end(ended->first, ended->second ? &*ended->second : nullptr);
            told.deferred = outcome.deferred;
            // What this run paid for: its submissions, each query submitted again counted again.
            if (told.paidQueries && told.deferred)
                told.paidQueries->sent = told.deferred->submitted;
            return told;
        }
    }

    RunShare share{plan, outcome.requests, outcome.rowFailures};
    // The live check fetches pages one at a time, as a person would: a run with it keeps to one
    // row at a time too, unless its queries are deferred (then the pages are fetched as the rows
    // are handed over).
    if ((options.maxInFlight > 1 && !s.live) || s.backend.waitsForAnswers()) {
        if (const auto ended = runInFlight(options, s, share, pauseRange, outcome)) {
            if (ended->first == RunEnd::Done) s.progress.setPosition(0);
            return end(ended->first, ended->second ? &*ended->second : nullptr);
        }
    }

    const std::size_t lines = s.pages.lineCount();
    for (std::size_t i = 0; i < lines; ++i) {
        if (stopped()) return end(RunEnd::Stopped);
        s.progress.setPosition(static_cast<int>(i));
        if (i > 13) s.grid.setRowCount(s.grid.rowCount() + 1);
        RowResult r = rowOf(s, i);
        outcome.line = r.line;
        outcome.page = r.page;
        const CellWriter setCell = [&](int column, const std::string& text) {
            r.cells[static_cast<std::size_t>(column)] = text;
            s.grid.setCell(column, r.row, text);
        };
        SearchOutcome failure;
        if (askRow(r, s.backend, options, s.stop, share, setCell, failure) != RowEnd::Done)
            return end(RunEnd::Failed, &failure);
        if (!checkLive(s, options, r, outcome.liveWithoutTarget)) return end(RunEnd::Stopped);
        outcome.rowFailures += liveFailed(r);
        s.grid.rowDone(r);
        ++outcome.rowsDone;
        outcome.line = 0;
        outcome.page.clear();

        if (pauseRange > 0 && sentRequest(r) && !s.sleeper.sleep(s.pacing.next(pauseRange)))
            return end(RunEnd::Stopped);
    }
    s.progress.setPosition(0);
    return end(RunEnd::Done);
}

std::size_t mostQueries(const RunOptions& options, bool paid, const LineSource& pages,
                        const LineSource& anchors) {
    QueryBound bound({options.pageCheck, options.linkCheck, paid});
    for (std::size_t i = 0; i < pages.lineCount(); ++i)
        bound.addRow(pageAddress(pages.line(i)), anchors.line(i));
    return bound.most();
}

}  // namespace veldorik
