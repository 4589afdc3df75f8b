#pragma once

#include <chrono>
#include <ctime>
#include <optional>
#include <string>

namespace veldorik {

// A sum of money as a table wrote it: the amount and its currency ("₽" when the table gave
// none or wrote "руб.").
struct Money {
    double amount = 0;
    std::string currency;
};

// What a table of links says of a placed link besides its page and anchor: when it was placed
// (a local calendar day), until which day the exchange guarantees it, what it cost and where it
// was bought. Each is absent when the table has no such column or its cell could not be read.
struct LinkTerms {
    std::optional<std::chrono::year_month_day> placed;
    std::optional<std::chrono::year_month_day> warrantyUntil;
    std::optional<Money> price;
    std::string exchange;
};

// How Yandex's copy of a page and the page as fetched now disagree about the link.
enum class CopyMismatch {
    None,
    NotInCopy,    // "в копии Яндекса ссылки нет": the live page has it, a copy newer than the
                  // placement has not
    GoneFromPage  // "на странице ссылки уже нет": the copy has it, the live page has not
};

// What a row's check learned of Yandex's copy of its page: when the robot took the copy (the
// saved copy's `la=`) and the document's own modification time; never one for the other.
struct CopyDates {
    std::optional<std::time_t> copyDate;
    std::optional<std::time_t> modTime;
};

}  // namespace veldorik
