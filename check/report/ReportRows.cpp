#include "report/ReportRows.h"

#include <ctime>

#include "history/VerdictChange.h"

namespace veldorik {
namespace {

// An isoUtc time as seconds since the epoch; nullopt when it is not one.
std::optional<std::time_t> utcTime(const std::string& iso) {
    std::tm tm{};
    const char* end = ::strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    if (!end || *end != '\0') return std::nullopt;
    return ::timegm(&tm);
}

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text += ' ';
        text += word;
    }
    return text;
}

}  // namespace

ChangeMark changeMark(const std::optional<PreviousCheck>& previous, std::string_view pageCell,
                      std::string_view linkCell, std::string_view liveCell) {
    if (!previous) return ChangeMark::None;
    bool lost = false, back = false, other = false;
    const auto compare = [&](VerdictKind kind, const std::optional<std::string>& before,
                             std::string_view now) {
        switch (verdictChange(kind, before, now)) {
        case Change::Lost: lost = true; break;
        case Change::Gained: back = true; break;
        case Change::Other: other = true; break;
        case Change::None: break;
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
    r.donor = row.link && !row.link->donor.empty() ? row.link->donor : row.page;
    if (row.link) {
        r.acceptor = row.link->acceptor;
        r.others = row.link->others;
    }
    r.anchor = row.anchor;
    // A check that failed shows its failure in the error column, not as a verdict.
    const auto verdict = [](const CheckResult& check) {
        return check.state == CheckResult::State::Verdict ? check.text : std::string();
    };
    r.pageVerdict = verdict(row.pageCheck);
    r.linkVerdict = verdict(row.linkCheck);
    if (row.live && !row.live->failed()) r.liveVerdict = row.live->verdict;
    if (previous) {
        r.previousPage = previous->pageVerdict.value_or("");
        r.previousLink = previous->linkVerdict.value_or("");
        r.previousLive = previous->liveVerdict.value_or("");
        r.previousWhen = utcTime(previous->checkedAt);
    }
    if (row.live) {
        r.href = row.live->href.value_or("");
        r.rel = joined(row.live->rel);
        if (row.live->status != 0) r.status = static_cast<int>(row.live->status);
        r.finalAddress = row.live->url;
    }
    r.error = row.error();
    r.change = changeMark(previous, row.cells[1], row.cells[2], row.liveCell());
    return r;
}

}  // namespace veldorik
