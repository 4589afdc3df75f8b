#include "run/CheckRun.h"

#include "base/StopFlag.h"
#include "run/LineLimit.h"
#include "search/Verdicts.h"

namespace veldorik {
namespace {

// Asks one check of the back end, writes what came of it into cell (column, row) and keeps it
// in `check`: the verdict, or "ошибка: ..." for a failure of this row alone. A check cut short
// by a stop reads "остановлено"; one that ends the run or throws leaves that cell empty, so that
// no verdict of an earlier run stands there (and a save does not write one).
template <typename Ask>
SearchOutcome checkInto(ResultsGrid& grid, int column, RowResult& result, CheckResult& check,
                        CheckKind kind, const StopFlag* stop, std::size_t& requests, Ask&& ask) {
    SearchOutcome outcome;
    const auto write = [&](const std::string& text) {
        result.cells[static_cast<std::size_t>(column)] = text;
        grid.setCell(column, result.row, text);
    };
    try {
        outcome = ask();
    } catch (...) {
        write(std::string());
        throw;
    }
    outcome.record.check = kind;
    check.queries.push_back(outcome.record);
    requests += static_cast<std::size_t>(outcome.record.tries);
    check.text = outcome.text;
    switch (outcome.kind) {
        case SearchOutcome::Kind::Verdict:
            check.state = CheckResult::State::Verdict;
            write(outcome.text);
            break;
        case SearchOutcome::Kind::RowFailure:
            check.state = CheckResult::State::RowFailure;
            write(rowFailureCell(outcome.text));
            break;
        case SearchOutcome::Kind::RunFailure:
            write(stop && stop->requested() ? statusStopped() : std::string());
            break;
    }
    return outcome;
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

    const std::size_t lines = s.pages.lineCount();
    for (std::size_t i = 0; i < lines; ++i) {
        if (stopped()) return end(RunEnd::Stopped);
        s.progress.setPosition(static_cast<int>(i));
        if (i > 13) s.grid.setRowCount(s.grid.rowCount() + 1);
        RowResult r;
        r.row = static_cast<int>(i) + 1;
        r.line = s.pages.lineNumber(i);
        r.page = pageAddress(s.pages.line(i));
        r.anchor = s.anchors.line(i);
        outcome.line = r.line;
        outcome.page = r.page;
        const auto setCell = [&](int column, const std::string& text) {
            r.cells[static_cast<std::size_t>(column)] = text;
            s.grid.setCell(column, r.row, text);
        };
        const std::string pageAndAnchor = r.page + "/" + r.anchor;

        if (r.page.empty()) {
            // Nothing to ask about: no request, and no cell of an earlier run left standing.
            for (int column = 0; column < 3; ++column) setCell(column, std::string());
        } else {
            if (options.pageCheck) {
                setCell(2, statusNotChecked());
                setCell(0, r.page);
            } else {
                setCell(1, statusNotChecked());
            }
            plan.beginRow(r.line, r.page, r.anchor);
            while (const std::optional<PlanStep> step = plan.next()) {
                const bool link = step->check == CheckKind::Link;
                const int column = link ? 2 : 1;
                CheckResult& check = link ? r.linkCheck : r.pageCheck;
                if (link) setCell(0, pageAndAnchor);
                if (step->known) {
                    check.state = step->known->state;
                    check.text = step->known->text;
                    check.source = step->known->source;
                    const bool failed = check.state == CheckResult::State::RowFailure;
                    setCell(column, failed ? rowFailureCell(check.text) : check.text);
                    outcome.rowFailures += failed;
                    continue;
                }
                if (link && r.pageCheck.queries.empty()) r.linkFirst = true;
                const SearchOutcome result =
                    checkInto(s.grid, column, r, check, step->check, s.stop, outcome.requests, [&] {
                        return link ? s.backend.linkCheck(r.page, r.anchor, options.quoted)
                                    : s.backend.pageCheck(r.page);
                    });
                plan.answered(result);
                if (result.kind == SearchOutcome::Kind::RunFailure)
                    return end(RunEnd::Failed, &result);
                outcome.rowFailures += result.kind == SearchOutcome::Kind::RowFailure;
            }
            if (!options.linkCheck) {
                setCell(0, pageAndAnchor);
                setCell(2, statusNotChecked());
            }
        }
        s.grid.rowDone(r);
        ++outcome.rowsDone;
        outcome.line = 0;
        outcome.page.clear();

        if (pauseRange > 0 && !s.sleeper.sleep(s.pacing.next(pauseRange)))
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
