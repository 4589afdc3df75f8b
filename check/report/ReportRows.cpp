/*
 * Builds report rows from two sources, a row just finished and a check read from the history, so
 * that both fill the same ReportRow. Each reportRow blanks the verdicts of failed checks, takes
 * over the previous check and asks changeMark how the three cells moved. The rest lines up the
 * other columns of several tables: addHeaders goes over each table's headers first, then
 * othersUnder places a line's values under the finished union. Both pair a repeated header by its
 * occurrence and must keep the same rule.
 */
#include "report/ReportRows.h"

#include <algorithm>
#include <ctime>

#include "base/Text.h"
#include "history/VerdictChange.h"
#include "live/RenderJson.h"
#include "live/RobotView.h"
#include "live/RobotsJson.h"

namespace veldorik {
namespace {

// The previous check's verdicts and time.
void setPrevious(ReportRow& r, const std::optional<PreviousCheck>& previous) {
    if (!previous) return;
    r.previousPage = previous->pageVerdict.value_or("");
    r.previousLink = previous->linkVerdict.value_or("");
    r.previousLive = previous->liveVerdict.value_or("");
    r.previousWhen = utcSeconds(previous->checkedAt);
}

}  // namespace

// Each comparison only raises a flag, and the flags are ranked once all three are done: a page
// verdict lost while the live one is gained gives Lost, whatever the order of the calls.
ChangeMark changeMark(const std::optional<PreviousCheck>& previous, std::string_view pageCell,
                      std::string_view linkCell, std::string_view liveCell) {
    if (!previous) return ChangeMark::None;
    bool lost = false, back = false, other = false;
    const auto compare = [&](VerdictKind kind, const std::optional<std::string>& before,
                             std::string_view now) {
        switch (verdictChange(kind, before, now)) {
            case Change::Lost:
                lost = true;
                break;
            case Change::Gained:
                back = true;
                break;
            case Change::Other:
                other = true;
                break;
            case Change::None:
                break;
        }
    };
    compare(VerdictKind::Index, previous->pageVerdict, pageCell);
    compare(VerdictKind::Index, previous->linkVerdict, linkCell);
    compare(VerdictKind::Live, previous->liveVerdict, liveCell);
    if (lost) return ChangeMark::Lost;
    if (back) return ChangeMark::Back;
    return other ? ChangeMark::Other : ChangeMark::None;
}

ReportRow reportRow(const RowResult& row, const std::optional<PreviousCheck>& previous) {
    ReportRow r;
    r.line = row.line;
    // A link without a donor of its own falls back to the row's page, as does a row without a
    // link.
    r.donor = row.link && !row.link->donor.empty() ? row.link->donor : row.page;
    if (row.link) {
        r.acceptor = row.link->acceptor;
        r.others = row.link->others;
        r.terms = row.link->terms;
    }
    r.copy = row.copy;
    r.mismatch = row.mismatch;
    r.lostInWarranty = row.lostInWarranty;
    r.anchor = row.anchor;
    // A check that failed shows its failure in the error column, not as a verdict.
    const auto verdict = [](const CheckResult& check) {
        return check.state == CheckResult::State::Verdict ? check.text : std::string();
    };
    r.pageVerdict = verdict(row.pageCheck);
    r.linkVerdict = verdict(row.linkCheck);
    // A failed live check leaves the verdict empty, yet the block below still copies the address
    // and status it holds.
    if (row.live && !row.live->failed()) r.liveVerdict = row.live->verdict;
    setPrevious(r, previous);
    if (row.live) {
        r.href = row.live->href.value_or("");
        r.rel = joined(row.live->rel);
        if (row.live->status != 0) r.status = static_cast<int>(row.live->status);
        r.finalAddress = row.live->url;
        if (row.live->robotsTxt) r.robotsTxt = robotsTxtText(*row.live->robotsTxt);
        if (row.live->robot) r.robotView = robotViewText(*row.live->robot);
        if (row.live->render) r.screenshot = row.live->render->screenshot;
    }
    r.error = row.error();
    // The raw cells are compared, not the verdicts blanked above, so verdictChange also gets a
    // failed check's cell.
    r.change = changeMark(previous, row.cells[1], row.cells[2], row.liveCell());
    return r;
}

// The history gives cell texts and not check states, so isVerdictOf decides here what is a
// verdict. Unlike the other overload, this one fills checkedAt.
ReportRow reportRow(const HistoryCheck& check) {
    ReportRow r;
    r.line = check.line;
    r.donor = check.donor.empty() ? check.page : check.donor;
    r.acceptor = check.acceptor;
    r.others = check.others;
    r.anchor = check.anchor;
    // A check that failed or was not made shows no verdict: its failure is in the error column.
    const auto verdict = [](VerdictKind kind, const std::string& cell) {
        return isVerdictOf(kind, cell) ? cell : std::string();
    };
    r.pageVerdict = verdict(VerdictKind::Index, check.cells[1]);
    r.linkVerdict = verdict(VerdictKind::Index, check.cells[2]);
    r.liveVerdict = verdict(VerdictKind::Live, check.liveCell);
    setPrevious(r, check.previous);
    r.href = check.href;
    r.rel = check.rel;
    if (check.status != 0) r.status = static_cast<int>(check.status);
    r.finalAddress = check.finalAddress;
    // Parsing is told not to throw: damaged text gives a discarded JSON value and empty text a
    // null one. Where the reader then returns nothing, the column stays empty and the row is still
    // made.
    const auto parsed = [](const std::string& text) {
        return text.empty() ? nlohmann::json() : nlohmann::json::parse(text, nullptr, false);
    };
    if (const auto note = robotsTxtFromJson(parsed(check.robotsTxt)))
        r.robotsTxt = robotsTxtText(*note);
    if (const auto robot = robotViewFromJson(parsed(check.robotView)))
        r.robotView = robotViewText(*robot);
    if (const auto render = renderFromJson(parsed(check.render))) r.screenshot = render->screenshot;
    r.error = check.error;
    r.copy = check.copy;
    r.terms = check.terms;
    r.mismatch = check.mismatch;
    r.lostInWarranty = check.lostInWarranty;
    r.checkedAt = utcSeconds(check.checkedAt);
    r.change = changeMark(check.previous, check.cells[1], check.cells[2], check.liveCell);
    return r;
}

namespace {

// How many times `header` is in `headers` before `end`.
std::size_t timesBefore(const std::vector<std::string>& headers, std::size_t end,
                        const std::string& header) {
    return static_cast<std::size_t>(
        std::count(headers.begin(), headers.begin() + static_cast<std::ptrdiff_t>(end), header));
}

// Where the `nth` (from 0) `header` is in `headers`; nullopt when it is not there that often.
std::optional<std::size_t> nthOf(const std::vector<std::string>& headers, const std::string& header,
                                 std::size_t nth) {
    // The && makes nth count down on matches alone: for A, B, A with nth 1, the first A takes nth
    // to 0 and the second returns 2.
    for (std::size_t i = 0; i < headers.size(); ++i)
        if (headers[i] == header && nth-- == 0) return i;
    return std::nullopt;
}

}  // namespace

// With `all` holding Дата, Цена and `headers` Цена, Цена, the first Цена is found and the second
// appended, giving Дата, Цена, Цена. The same table again adds nothing.
void addHeaders(std::vector<std::string>& all, const std::vector<std::string>& headers) {
    for (std::size_t i = 0; i < headers.size(); ++i)
        if (!nthOf(all, headers[i], timesBefore(headers, i, headers[i]))) all.push_back(headers[i]);
}

// The result is as long as `all`, whatever the line holds: `all` A, B, B with `headers` B, B and
// `others` x, y gives an empty text, x, y.
std::vector<std::string> othersUnder(const std::vector<std::string>& all,
                                     const std::vector<std::string>& headers,
                                     const std::vector<std::string>& others) {
    std::vector<std::string> placed(all.size());
    // A line shorter than its headers leaves the remaining places empty; values past the last
    // header are dropped.
    for (std::size_t i = 0; i < headers.size() && i < others.size(); ++i)
        if (const auto at = nthOf(all, headers[i], timesBefore(headers, i, headers[i])))
            placed[*at] = others[i];
    return placed;
}

}  // namespace veldorik
