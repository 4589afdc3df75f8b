#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "search/LinkTerms.h"

namespace veldorik {

// The values of a table's cells of placement, warranty and price, as tables of exchanges write
// them. Each reader gives nullopt for a cell it cannot read (an empty cell is no value either).

// A date: "20.12.2026", "2026-12-20", "20/12/2026" (day first), "20.12.26", a spreadsheet's
// date serial ("46376", as a date cell exported as a number), each with or without a time after
// it ("20.12.2026 14:30", "2026-12-20T14:30:00").
std::optional<std::chrono::year_month_day> readDateCell(std::string_view cell);

// How long a warranty runs: "30" (days), "90 дней", "3 мес", "12 months", "1 год", "2 недели".
struct WarrantyLength {
    int count = 0;
    enum class Unit { Days, Months } unit = Unit::Days;
};
std::optional<WarrantyLength> readLengthCell(std::string_view cell);

// A warranty cell: until a date (readDateCell, a bare number only when it is a date serial), or
// for a length from the placement day. A length without a placement gives no date.
struct WarrantyCell {
    bool readable = false;
    std::optional<std::chrono::year_month_day> until;
};
WarrantyCell readWarrantyCell(std::string_view cell,
                              const std::optional<std::chrono::year_month_day>& placed);

// A price: "1500", "1 500,50", "1500.5 ₽", "500 руб.", "$20", "20 USD", "€15"; the currency
// "₽" when the cell names none. Thousands apart by spaces; a comma or a point before the
// fraction (with both, the last one is).
std::optional<Money> readMoneyCell(std::string_view cell);

}  // namespace veldorik
