/*
 * Settles what a finished row means once its checks, the date of Yandex's copy and the table's
 * terms are seen together. settleRow drives it: it gathers the copy dates, may reword the link's
 * verdict, then derives the mismatch and the warranty mark from the row as it now stands. Verdicts
 * are compared by their text, so these rules hold only while the checks write the same status
 * strings. The date helpers work in the process's local time zone.
 */
#include "search/RowTerms.h"

#include <cstdio>

#include "live/LiveVerdict.h"
#include "search/Verdicts.h"

namespace veldorik {
namespace {

using namespace std::chrono;

bool verdictIs(const CheckResult& check, const std::string& text) {
    return check.state == CheckResult::State::Verdict && check.text == text;
}

// The copy dates the row's own answers gave, its page query's first.
void copyFromQueries(RowResult& row) {
    // The two dates are filled separately, so they may come from different queries.
    for (const CheckResult* check : {&row.pageCheck, &row.linkCheck})
        for (const QueryRecord& q : check->queries) {
            if (q.copy.copyDate && !row.copy.copyDate) row.copy.copyDate = q.copy.copyDate;
            if (q.copy.modTime && !row.copy.modTime) row.copy.modTime = q.copy.modTime;
        }
}

// The live check (and with the robot's view, the robot's reading too) found the link.
bool liveHasLink(const LiveReport& live) {
    // A robot's reading with an empty verdict does not count against the link.
    if (!linkOnPage(live.verdict)) return false;
    return !live.robot || live.robot->verdict.empty() || linkOnPage(live.robot->verdict);
}

// The live check gave a verdict and the link is not on the page.
bool liveLacksLink(const RowResult& row) {
    // Not the opposite of liveHasLink: the robot's reading plays no part here, and a failed or
    // unmade check proves no absence.
    return row.live && !row.live->failed() && row.live->verdict != statusNotChecked() &&
           !linkOnPage(row.live->verdict);
}

CopyMismatch mismatchOf(const RowResult& row) {
    if (!row.live || row.live->failed()) return CopyMismatch::None;
    if (verdictIs(row.linkCheck, statusInIndex()) && liveLacksLink(row))
        return CopyMismatch::GoneFromPage;
    const std::optional<year_month_day> placed =
        row.link ? row.link->terms.placed : std::optional<year_month_day>();
    // A page out of the index has no copy to compare, and an undated copy may predate the link, so
    // neither gives a mismatch.
    if (placed && row.copy.copyDate && !copyOlderThan(*row.copy.copyDate, *placed) &&
        verdictIs(row.linkCheck, statusNotInIndex()) &&
        !verdictIs(row.pageCheck, statusNotInIndex()) && liveHasLink(*row.live))
        return CopyMismatch::NotInCopy;
    return CopyMismatch::None;
}

// A verdict settleRow has reworded to "not recrawled" no longer matches, so that row is a loss
// only if the live page lacks the link.
bool isLoss(const RowResult& row) {
    return verdictIs(row.pageCheck, statusNotInIndex()) ||
           verdictIs(row.linkCheck, statusNotInIndex()) || liveLacksLink(row);
}

}  // namespace

std::time_t localMidnight(year_month_day day) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(day.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
    // Lets mktime decide whether summer time holds that day; a fixed 0 would put summer midnights
    // an hour off.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

year_month_day localDay(std::time_t when) {
    std::tm tm{};
    localtime_r(&when, &tm);
    return year(tm.tm_year + 1900) / month(static_cast<unsigned>(tm.tm_mon + 1)) /
           day(static_cast<unsigned>(tm.tm_mday));
}

std::string isoDate(year_month_day day) {
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return text;
}

std::optional<year_month_day> parseIsoDate(std::string_view text) {
    unsigned y = 0, m = 0, d = 0;
    char end = 0;
    const std::string copy(text);
    // The trailing %c catches leftovers: "2026-1-200" has ten characters but converts four fields,
    // not three, and is refused.
    if (text.size() != 10 || std::sscanf(copy.c_str(), "%4u-%2u-%2u%c", &y, &m, &d, &end) != 3)
        return std::nullopt;
    const year_month_day day{year(static_cast<int>(y)), month(m), std::chrono::day(d)};
    // Refuses days the calendar lacks, such as 2026-02-30.
    if (!day.ok()) return std::nullopt;
    return day;
}

bool copyOlderThan(std::time_t copyDate, year_month_day placed) {
    // Only the day of placement is known, so a copy taken at any hour of that day counts as not
    // older.
    return copyDate < localMidnight(placed);
}

std::string_view mismatchText(CopyMismatch mismatch) {
    switch (mismatch) {
        case CopyMismatch::NotInCopy:
            return "в копии Яндекса ссылки нет";
        case CopyMismatch::GoneFromPage:
            return "на странице ссылки уже нет";
        case CopyMismatch::None:
            break;
    }
    return {};
}

std::string_view mismatchName(CopyMismatch mismatch) {
    switch (mismatch) {
        case CopyMismatch::NotInCopy:
            return "not_in_copy";
        case CopyMismatch::GoneFromPage:
            return "gone_from_page";
        case CopyMismatch::None:
            break;
    }
    return {};
}

CopyMismatch mismatchFromName(std::string_view name) {
    // A new CopyMismatch value must be added to this list too, or its name reads back as None.
    for (const CopyMismatch m : {CopyMismatch::NotInCopy, CopyMismatch::GoneFromPage})
        if (name == mismatchName(m)) return m;
    return CopyMismatch::None;
}

void settleRow(RowResult& row, std::time_t now) {
    copyFromQueries(row);
    const LinkTerms* terms = row.link ? &row.link->terms : nullptr;
    if (terms && terms->placed && row.copy.copyDate &&
        copyOlderThan(*row.copy.copyDate, *terms->placed) &&
        verdictIs(row.linkCheck, statusNotInIndex()) &&
        !verdictIs(row.pageCheck, statusNotInIndex())) {
        // The check's text and the grid's link cell change together, so that both show one
        // verdict. This has to precede isLoss, which would otherwise count the link as lost.
        row.linkCheck.text = statusNotRecrawled();
        row.cells[2] = statusNotRecrawled();
    }
    row.mismatch = mismatchOf(row);
    // The last warranty day is included: with a warranty until 2026-12-20, a loss seen on the 20th
    // gives true and on the 21st false.
    if (terms && terms->warrantyUntil && isLoss(row))
        row.lostInWarranty = localDay(now) <= *terms->warrantyUntil;
}

}  // namespace veldorik
