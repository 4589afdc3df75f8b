/*
 * Turns the text of date, warranty and price cells into values. Cells are folded first, so the
 * parsing compares with lower-case letters and single plain spaces. A warranty cell is tried as a
 * date, then as a length, which becomes a date only when the placement day is known. Prices and
 * spreadsheet date serials share one number parser.
 */
#include "table/CellValues.h"

#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "live/Words.h"

namespace veldorik {
namespace {

using namespace std::chrono;

// Trimmed, spaces (no-break ones too) collapsed, in lower case.
std::string folded(std::string_view cell) { return foldCase(collapseSpaces(cell)); }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The leading run of digits of `text` from `at`, as a number; `at` moves past it.
std::optional<unsigned> digitsAt(std::string_view text, std::size_t& at, std::size_t most) {
    const std::size_t from = at;
    unsigned value = 0;
    // The limit keeps the value from overflowing and leaves further digits unread: "46376" with a
    // limit of 4 gives 4637 and stops at the "6", which readDateCell then finds to be no
    // separator.
    while (at < text.size() && isDigit(text[at]) && at - from < most)
        value = value * 10 + static_cast<unsigned>(text[at++] - '0');
    if (at == from) return std::nullopt;
    return value;
}

std::optional<year_month_day> civil(unsigned y, unsigned m, unsigned d) {
    const year_month_day day{year(static_cast<int>(y)), month(m), std::chrono::day(d)};
    // ok() refuses days the calendar lacks, such as 31.02.2026. The callers pass at most two
    // digits for month and day, which chrono's types hold without wrapping.
    if (!day.ok() || y < 1900 || y > 2200) return std::nullopt;
    return day;
}

// What may follow a date: nothing, or a time after a space or a "T".
bool timeOrEnd(std::string_view rest) {
    if (rest.empty()) return true;
    if (rest[0] != ' ' && rest[0] != 't') return false;
    for (const char c : rest.substr(1))
        if (!isDigit(c) && c != ':' && c != '.' && c != ' ' && c != 'z' && c != '+' && c != '-')
            return false;
    return true;
}

// A number with a comma or a point before its fraction; nullopt for anything else.
std::optional<double> plainNumber(std::string text) {
    const std::size_t comma = text.rfind(','), point = text.rfind('.');
    // With both marks the last one starts the fraction: "1,234.50" loses its comma, "1.234,50" its
    // point, and both give 1234.5. A lone mark is taken as the fraction's, so "1,500" is 1.5.
    if (comma != std::string::npos && point != std::string::npos) {
        const char thousands = comma < point ? ',' : '.';
        std::erase(text, thousands);
    }
    for (char& c : text)
        if (c == ',') c = '.';
    if (text.empty() || text.front() == '.' || text.back() == '.') return std::nullopt;
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it cannot use, so the end must be reached:
    // "1,234,567" has become "1.234.567" and is refused at its second point.
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

// A spreadsheet's date serial of the 1900 system (from 1954 on: smaller numbers are no dates).
std::optional<year_month_day> serialDay(std::string_view cell) {
    const std::optional<double> serial = plainNumber(std::string(cell));
    if (!serial || *serial < 20000 || *serial > 109574) return std::nullopt;  // 1954 .. 2199
    // Day 0 is 30 December 1899, so 46376 gives 20 December 2026; the cast drops the fraction,
    // which is the time of day.
    return year_month_day{sys_days{1899y / 12 / 30} + days(static_cast<long>(*serial))};
}

std::string withoutSpaces(std::string_view text) {
    std::string out;
    for (const char c : text)
        if (c != ' ') out.push_back(c);
    return out;
}

}  // namespace

std::optional<year_month_day> readDateCell(std::string_view cell) {
    const std::string text = folded(cell);
    std::size_t at = 0;
    const std::optional<unsigned> first = digitsAt(text, at, 4);
    if (!first) return std::nullopt;
    if (at == 4 && at < text.size() && text[at] == '-') {  // 2026-12-20
        std::size_t m = at + 1;
        const auto month = digitsAt(text, m, 2);
        if (!month || m >= text.size() || text[m] != '-') return std::nullopt;
        std::size_t d = m + 1;
        const auto day = digitsAt(text, d, 2);
        if (!day || !timeOrEnd(std::string_view(text).substr(d))) return std::nullopt;
        return civil(*first, *month, *day);
    }
    // Both separators must agree: "20.12/2026" is refused.
    if (at <= 2 && at < text.size() && (text[at] == '.' || text[at] == '/' || text[at] == '-')) {
        const char separator = text[at];
        std::size_t m = at + 1;
        const auto month = digitsAt(text, m, 2);
        if (!month || m >= text.size() || text[m] != separator) return std::nullopt;
        std::size_t y = m + 1;
        const std::size_t yearFrom = y;
        auto yearValue = digitsAt(text, y, 4);
        if (!yearValue || (y - yearFrom != 2 && y - yearFrom != 4)) return std::nullopt;
        if (y - yearFrom == 2) *yearValue += 2000;
        if (!timeOrEnd(std::string_view(text).substr(y))) return std::nullopt;
        return civil(*yearValue, *month, *first);
    }
    // Text of neither form is tried whole as a serial. A small number such as "30" falls below the
    // serial range, which leaves it to readLengthCell when the cell is a warranty.
    return serialDay(text);
}

std::optional<WarrantyLength> readLengthCell(std::string_view cell) {
    const std::string text = folded(cell);
    std::size_t at = 0;
    const std::optional<unsigned> count = digitsAt(text, at, 4);
    if (!count || *count == 0) return std::nullopt;
    std::string unit(std::string_view(text).substr(at));
    if (!unit.empty() && unit.front() == ' ') unit.erase(0, 1);
    if (!unit.empty() && unit.back() == '.') unit.pop_back();
    struct Unit {
        std::vector<std::string_view> names;
        int factor;
        WarrantyLength::Unit unit;
    };
    using U = WarrantyLength::Unit;
    // A bare number counts as days. Weeks become days (2 weeks: 14) and years become months (1
    // year: 12), while months stay apart because their length in days varies.
    static const Unit units[] = {
        {{"", "д", "дн", "день", "дня", "дней", "d", "day", "days"}, 1, U::Days},
        {{"нед", "неделя", "недели", "недель", "w", "week", "weeks"}, 7, U::Days},
        {{"мес", "месяц", "месяца", "месяцев", "m", "mo", "month", "months"}, 1, U::Months},
        {{"г", "год", "года", "лет", "y", "yr", "year", "years"}, 12, U::Months},
    };
    for (const Unit& u : units)
        for (const std::string_view name : u.names)
            if (unit == name) return WarrantyLength{static_cast<int>(*count) * u.factor, u.unit};
    return std::nullopt;
}

WarrantyCell readWarrantyCell(std::string_view cell, const std::optional<year_month_day>& placed) {
    WarrantyCell out;
    if (const auto until = readDateCell(cell)) {
        out.readable = true;
        out.until = until;
        return out;
    }
    const std::optional<WarrantyLength> length = readLengthCell(cell);
    if (!length) return out;
    // Set before the placement is looked at: a length without one is understood, only undated, and
    // must not be reported as unreadable.
    out.readable = true;
    if (!placed) return out;
    if (length->unit == WarrantyLength::Unit::Days) {
        out.until = year_month_day{sys_days{*placed} + days(length->count)};
    } else {
        // Month arithmetic carries into the year but keeps the day number: 20 December 2026 and 3
        // months is 20 March 2027.
        year_month_day until = *placed + months(length->count);
        // 31 January and a month: the last day of February.
        if (!until.ok()) until = until.year() / until.month() / last;
        out.until = until;
    }
    return out;
}

std::optional<Money> readMoneyCell(std::string_view cell) {
    std::string text = withoutSpaces(folded(cell));
    struct Sign {
        std::string_view text, currency;
    };
    // The first match wins, so longer spellings precede their beginnings: were "руб" tried before
    // "руб.", "руб.500" would leave ".500", which plainNumber refuses.
    static const Sign signs[] = {{"₽", "₽"}, {"руб.", "₽"}, {"руб", "₽"}, {"р.", "₽"},
                                 {"р", "₽"},   {"rub", "₽"},  {"rur", "₽"}, {"$", "$"},
                                 {"usd", "$"},   {"€", "€"},      {"eur", "€"},   {"грн", "₴"},
                                 {"₴", "₴"},     {"uah", "₴"},    {"₸", "₸"},     {"kzt", "₸"},
                                 {"тг", "₸"}};
    std::string currency = "₽";
    for (const Sign& sign : signs) {
        // The strict size test leaves something for the amount; a cell holding a sign alone keeps
        // it and fails in plainNumber.
        if (text.size() > sign.text.size() && text.ends_with(sign.text)) {
            text.erase(text.size() - sign.text.size());
            currency = sign.currency;
            break;
        }
        if (text.size() > sign.text.size() && text.starts_with(sign.text)) {
            text.erase(0, sign.text.size());
            currency = sign.currency;
            break;
        }
    }
    const std::optional<double> amount = plainNumber(text);
    if (!amount) return std::nullopt;
    return Money{*amount, currency};
}

}  // namespace veldorik
