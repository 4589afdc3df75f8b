#include "history/VerdictChange.h"

#include "live/LiveVerdict.h"
#include "search/Verdicts.h"

namespace veldorik {

// A cell that is a verdict of its kind: not empty, not a failure, not "не проверялась" (a row
// without a target to look for).
bool isVerdictOf(VerdictKind kind, std::string_view cell) {
    if (kind == VerdictKind::Index) return isVerdict(cell);
    return !cell.empty() && !cell.starts_with(rowFailureCell("")) && cell != statusNotChecked();
}

namespace {

// Whether the verdict says what the webmaster wants: the page or link in the index, the link on
// the page.
bool isPresent(VerdictKind kind, std::string_view verdict) {
    return kind == VerdictKind::Index ? verdict == statusInIndex() : linkOnPage(verdict);
}

}  // namespace

Change verdictChange(VerdictKind kind, const std::optional<std::string>& before,
                     std::string_view now) {
    if (!before || !isVerdictOf(kind, now) || *before == now) return Change::None;
    // A live cell kept without a target to look for is no verdict to compare with either.
    if (kind == VerdictKind::Live && !isVerdictOf(kind, *before)) return Change::None;
    const bool was = isPresent(kind, *before), is = isPresent(kind, now);
    // A link placed after the copy was taken is not in it yet: that is no loss.
    if (was && !is) return now == statusNotRecrawled() ? Change::Other : Change::Lost;
    if (is && !was) return Change::Gained;
    return Change::Other;
}

VerdictChange compareVerdicts(const PreviousCheck& previous, std::string_view pageCell,
                              std::string_view linkCell, std::string_view liveCell) {
    VerdictChange change;
    const auto compare = [&](VerdictKind kind, const std::optional<std::string>& before,
                             std::string_view now, bool& lost) {
        const Change c = verdictChange(kind, before, now);
        if (c == Change::None) return;
        change.changed = true;
        lost = c == Change::Lost;
    };
    compare(VerdictKind::Index, previous.pageVerdict, pageCell, change.pageLost);
    compare(VerdictKind::Index, previous.linkVerdict, linkCell, change.linkLost);
    compare(VerdictKind::Live, previous.liveVerdict, liveCell, change.liveLost);
    return change;
}

Change rowChange(const PreviousCheck& previous, std::string_view pageCell,
                 std::string_view linkCell, std::string_view liveCell) {
    const Change changes[] = {verdictChange(VerdictKind::Index, previous.pageVerdict, pageCell),
                              verdictChange(VerdictKind::Index, previous.linkVerdict, linkCell),
                              verdictChange(VerdictKind::Live, previous.liveVerdict, liveCell)};
    for (const Change weightiest : {Change::Lost, Change::Gained, Change::Other})
        for (const Change c : changes)
            if (c == weightiest) return c;
    return Change::None;
}

}  // namespace veldorik
