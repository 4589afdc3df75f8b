#pragma once

#include <cstdint>
#include <string_view>

#include "history/HistoryTypes.h"
#include "history/Sqlite.h"
#include "search/RowResult.h"

namespace veldorik {

// What the history keeps of Yandex's copy and a table's terms of the link beside a check, in a
// table of its own (check_terms) with a row only for the checks that have any of them, so that a
// history of lists without such columns takes no more room than before.

// Keeps the row's copy dates, terms, mismatch and warranty for check `check` with `insert`
// (prepared from kTermsInsert); nothing when the row has none.
void keepTerms(sqlite::Statement& insert, std::int64_t check, const RowResult& row);
inline constexpr std::string_view kTermsInsert =
    "INSERT INTO check_terms (check_id, copy_date, modtime, placed, warranty_until, price, "
    "currency, exchange, mismatch, lost_in_warranty) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

// Reads those of check `check` into `c` with `select` (prepared from kTermsSelect); `c`'s are
// cleared when it has none.
void readTerms(sqlite::Statement& select, std::int64_t check, HistoryCheck& c);
inline constexpr std::string_view kTermsSelect =
    "SELECT copy_date, modtime, placed, warranty_until, price, currency, exchange, mismatch, "
    "lost_in_warranty FROM check_terms WHERE check_id = ?1";

}  // namespace veldorik
