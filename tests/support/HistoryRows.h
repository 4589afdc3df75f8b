// What the tests of a history keep in it: the days of their runs, the checker's run and finished
// rows of a table whose pages are in the index, or of a live check alone.
#pragma once

#include <chrono>
#include <string>

#include "history/HistoryStore.h"
#include "search/Verdicts.h"

namespace veldorik::test {

// A time `days` after the first of December 2026, 09:30 UTC.
inline std::chrono::system_clock::time_point day(int days) {
    return std::chrono::system_clock::from_time_t(1796117400) + std::chrono::hours(24 * days);
}

// A run of the checker against the cloud with the live check on, writing `resultsFile`.
inline HistoryRun checkerRun(std::string resultsFile = {}, bool resumes = false) {
    return {"veldorik-check", "cloud", true, std::move(resultsFile), resumes, {}};
}

// A live check of `page` that answered 200 and found `verdict`.
inline LiveReport liveAnswer(const std::string& page, const std::string& verdict) {
    LiveReport report;
    report.url = "https://" + page + "/";
    report.status = 200;
    report.verdict = verdict;
    return report;
}

// Line 1 of `page` with the anchor "слон", neither index check made, and the live check `live`.
inline RowResult liveRow(const std::string& page, LiveReport live) {
    RowResult r;
    r.line = 1;
    r.page = page;
    r.anchor = "слон";
    r.cells = {page + "/слон", "не проверялась", "не проверялась"};
    r.live = std::move(live);
    return r;
}

// Line 1 of a table, its page found in the index and its link's index cell `linkCell`; a cell
// starting "ошибка" is a failed check told by `failure`.
inline RowResult indexedRow(const std::string& page, const std::string& anchor,
                            const std::string& linkCell, const std::string& failure) {
    RowResult r;
    r.line = 1;
    r.page = page;
    r.anchor = anchor;
    r.cells = {page + "/" + anchor, statusInIndex(), linkCell};
    r.pageCheck.state = CheckResult::State::Verdict;
    const bool failed = linkCell.starts_with("ошибка");
    r.linkCheck.state = failed ? CheckResult::State::RowFailure : CheckResult::State::Verdict;
    r.linkCheck.text = failed ? failure : linkCell;
    return r;
}

}  // namespace veldorik::test
