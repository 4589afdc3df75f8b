/*
 * Turns a check's optional copy dates, link terms, mismatch and warranty into one row of nullable
 * columns, and back again. keepTerms writes what the result has and leaves NULL for what it lacks;
 * readTerms clears the same fields of the HistoryCheck before it looks for the row, so a check
 * without one comes out empty. The two meet only in the column order of their statements, so a
 * column added to one has to be added to the other.
 */
#include "history/HistoryTerms.h"

#include <charconv>
#include <chrono>
#include <string>

#include "search/RowTerms.h"

namespace veldorik {
namespace {

std::optional<std::string> timeText(const std::optional<std::time_t>& t) {
    if (!t) return std::nullopt;
    return isoUtc(std::chrono::system_clock::from_time_t(*t));
}

std::optional<std::string> dateText(const std::optional<std::chrono::year_month_day>& day) {
    if (!day) return std::nullopt;
    return isoDate(*day);
}

std::optional<std::string> nonEmpty(std::string_view text) {
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

// to_chars ignores the locale and its text reads back as the same number, so from_chars in
// readTerms restores the amount exactly.
std::optional<std::string> amountText(const std::optional<Money>& price) {
    if (!price) return std::nullopt;
    char text[64];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, price->amount);
    if (ec != std::errc()) return std::nullopt;
    return std::string(text, end);
}

std::optional<std::time_t> timeOf(const std::optional<std::string>& text) {
    return text ? utcSeconds(*text) : std::nullopt;
}

}  // namespace

void keepTerms(sqlite::Statement& insert, std::int64_t check, const RowResult& row) {
    // Serves a row without a link, so that the test and the binds below need no second case.
    static const LinkTerms none;
    const LinkTerms& terms = row.link ? row.link->terms : none;
    if (!row.copy.copyDate && !row.copy.modTime && !terms.placed && !terms.warrantyUntil &&
        !terms.price && terms.exchange.empty() && row.mismatch == CopyMismatch::None &&
        !row.lostInWarranty)
        return;
    // Parameter 1 is the check, so what is bound at n comes back from column n - 2: the price goes
    // in at 6 and is read from 4.
    insert.bind(1, check)
        .bindOptional(2, timeText(row.copy.copyDate))
        .bindOptional(3, timeText(row.copy.modTime))
        .bindOptional(4, dateText(terms.placed))
        .bindOptional(5, dateText(terms.warrantyUntil))
        .bindOptional(6, amountText(terms.price))
        .bindOptional(7, terms.price ? nonEmpty(terms.price->currency) : std::nullopt)
        .bindOptional(8, nonEmpty(terms.exchange))
        .bindOptional(9, nonEmpty(mismatchName(row.mismatch)));
    // NULL keeps "not known" apart from a plain no, which is stored as 0.
    if (row.lostInWarranty)
        insert.bind(10, std::int64_t{*row.lostInWarranty});
    else
        insert.bindNull(10);
    insert.run();
}

void readTerms(sqlite::Statement& select, std::int64_t check, HistoryCheck& c) {
    c.copy = {};
    c.terms = {};
    c.mismatch = CopyMismatch::None;
    c.lostInWarranty.reset();
    select.bind(1, check);
    if (select.step()) {
        c.copy.copyDate = timeOf(select.optionalText(0));
        c.copy.modTime = timeOf(select.optionalText(1));
        c.terms.placed = parseIsoDate(select.text(2));
        c.terms.warrantyUntil = parseIsoDate(select.text(3));
        // An amount that does not parse leaves the price unset, and its currency is dropped with
        // it.
        if (const std::optional<std::string> amount = select.optionalText(4)) {
            Money money;
            const auto [end, ec] =
                std::from_chars(amount->data(), amount->data() + amount->size(), money.amount);
            money.currency = select.text(5);
            if (ec == std::errc()) c.terms.price = money;
        }
        c.terms.exchange = select.text(6);
        c.mismatch = mismatchFromName(select.text(7));
        if (!select.isNull(8)) c.lostInWarranty = select.integer(8) != 0;
    }
    // Ends the read, row or no row, so that the statement can be bound to the next check.
    select.reset();
}

}  // namespace veldorik
