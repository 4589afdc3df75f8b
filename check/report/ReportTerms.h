#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "search/LinkTerms.h"

namespace veldorik {

// The terms of placed links as the report reads and sums them: which of a table's other columns
// holds the placement date, the warranty's last day, the price or the exchange (so that "Ссылки"
// writes the date as a date and the price as a number, from the row's terms), and what the
// losses within their warranty come to.

enum class TermColumn { None, Placed, WarrantyUntil, Price, Exchange };

// What a table's column holds, by its header as exchanges write it ("Дата размещения",
// "Гарантия до", "Цена", "Биржа", "price", ...); None for any other column and for a warranty
// given in days or months, which stays the table's text.
TermColumn termColumn(std::string_view header);

// Sums of money a currency each, in the order the currencies first came.
struct MoneySums {
    std::vector<std::pair<std::string, double>> sums;
    void add(const Money& money);
};

// The losses within their warranty: how many and for how much, of all rows and of each exchange
// (in the order the exchanges first came; rows without one are in the whole only).
struct WarrantyLosses {
    struct Part {
        std::size_t lost = 0;
        MoneySums money;
    };
    bool known = false;  // some row had warranty data
    Part all;
    std::vector<std::pair<std::string, Part>> exchanges;
    // A row's loss: `inWarranty` as the row's lostInWarranty.
    void add(const std::optional<bool>& inWarranty, const LinkTerms& terms);
};

}  // namespace veldorik
