/*
 * Recognises the columns that hold a link's terms by their headers, and adds up what losses within
 * warranty cost. Each such loss passes through WarrantyLosses::add into the whole and, when named,
 * into its exchange, and each of these keeps its own MoneySums.
 */
#include "report/ReportTerms.h"

#include <algorithm>
#include <array>

#include "base/Ascii.h"

namespace veldorik {

TermColumn termColumn(std::string_view header) {
    static constexpr std::array<std::pair<std::string_view, TermColumn>, 20> kNames = {{
        {"дата размещения", TermColumn::Placed},
        {"Дата размещения", TermColumn::Placed},
        {"Размещена", TermColumn::Placed},
        {"размещена", TermColumn::Placed},
        {"Дата", TermColumn::Placed},
        {"дата", TermColumn::Placed},
        {"placed", TermColumn::Placed},
        {"date placed", TermColumn::Placed},
        {"Гарантия до", TermColumn::WarrantyUntil},
        {"гарантия до", TermColumn::WarrantyUntil},
        {"warranty until", TermColumn::WarrantyUntil},
        {"Цена", TermColumn::Price},
        {"цена", TermColumn::Price},
        {"Стоимость", TermColumn::Price},
        {"стоимость", TermColumn::Price},
        {"price", TermColumn::Price},
        {"cost", TermColumn::Price},
        {"Биржа", TermColumn::Exchange},
        {"биржа", TermColumn::Exchange},
        {"exchange", TermColumn::Exchange},
    }};
    // Only the ends are trimmed and the whole name must match: " PRICE " is Price, but "Цена, ₽"
    // is None.
    std::string_view name = header;
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    const std::string lowered = lowerAscii(name);
    for (const auto& [known, column] : kNames)
        if (lowered == known || name == known) return column;
    return TermColumn::None;
}

void MoneySums::add(const Money& money) {
    // Amounts are not converted between currencies. A price without a currency counts as rubles:
    // 100 without one and 50 in ₽ make a single sum of 150.
    const std::string currency = money.currency.empty() ? "₽" : money.currency;
    for (auto& [c, sum] : sums)
        if (c == currency) {
            sum += money.amount;
            return;
        }
    sums.emplace_back(currency, money.amount);
}

void WarrantyLosses::add(const std::optional<bool>& inWarranty, const LinkTerms& terms) {
    // Set before the return below, so a row that has a warranty but no loss still makes the
    // summary show the warranty block.
    if (terms.warrantyUntil || inWarranty) known = true;
    if (!inWarranty.value_or(false)) return;
    const auto count = [&](Part& part) {
        ++part.lost;
        // A loss without a price raises the count but not the sum.
        if (terms.price) part.money.add(*terms.price);
    };
    count(all);
    if (terms.exchange.empty()) return;
    const auto at = std::find_if(exchanges.begin(), exchanges.end(),
                                 [&](const auto& e) { return e.first == terms.exchange; });
    count(at != exchanges.end() ? at->second
                                : exchanges.emplace_back(terms.exchange, Part{}).second);
}

}  // namespace veldorik
