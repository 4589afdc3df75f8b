#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "search/LinkTerms.h"
#include "search/RowResult.h"

namespace veldorik {

// What a finished row's checks mean beside its table's terms of the link and the date of
// Yandex's copy of its page: a link placed after the copy was taken is not yet in it, a copy
// and a live page that disagree are marked, and a loss is within its warranty or past it.

// The local midnight that begins `day`, as seconds since the epoch.
std::time_t localMidnight(std::chrono::year_month_day day);
// The local calendar day of `when`.
std::chrono::year_month_day localDay(std::time_t when);

// "2026-12-20".
std::string isoDate(std::chrono::year_month_day day);
// A date isoDate writes; nullopt for any other text.
std::optional<std::chrono::year_month_day> parseIsoDate(std::string_view text);

// The copy was taken before the link was placed: before the local midnight of the placement day.
bool copyOlderThan(std::time_t copyDate, std::chrono::year_month_day placed);

// "в копии Яндекса ссылки нет", "на странице ссылки уже нет"; empty for None.
std::string_view mismatchText(CopyMismatch mismatch);
// "not_in_copy", "gone_from_page"; empty for None: the name files and scripts read.
std::string_view mismatchName(CopyMismatch mismatch);
// The mark of a name mismatchName gives; None for any other text.
CopyMismatch mismatchFromName(std::string_view name);

// Settles a row whose checks are over, at `now`: its copy dates from the answers of its own
// queries (an earlier line's, which the plan gave, stand when its own gave none); the link's
// "нет в индексе" read as "ещё не переиндексирована" when its page is in the index and the copy
// is older than the placement; the copy's disagreement with the live page; and whether a loss
// came within the warranty.
void settleRow(RowResult& row, std::time_t now);

}  // namespace veldorik
