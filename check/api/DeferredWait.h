#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace veldorik {

// How long a deferred run waits for an operation after its submission before it gives the
// query up: at most the time the service keeps an operation's result (12 hours), which is also
// the default.
inline constexpr std::chrono::seconds kLongestDeferredWait{12 * 3600};

// A wait as the user writes it: whole seconds ("90", "90s"), minutes ("30m") or hours ("2h"),
// from 1 second to 12 hours; none for anything else.
std::optional<std::chrono::seconds> parseDeferredWait(std::string_view text);

// A wait as a row's failure says it, in the largest unit that holds it whole: "2 ч", "30 мин",
// "90 с" (5400 s: "90 мин").
std::string deferredWaitText(std::chrono::seconds wait);

// The reason of the failure of a query whose operation was not done `wait` after its
// submission: "сервис не вернул ответ за 2 ч".
std::string notAnsweredInTime(std::chrono::seconds wait);

// An age as the checker's progress tells it, rounded down to what matters: "45 s", "3 min",
// "2 h 5 min".
std::string ageText(std::chrono::seconds age);

}  // namespace veldorik
