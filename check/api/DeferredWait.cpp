/*
 * Converts waits and ages between whole seconds and the short texts users type or read; the
 * functions share no state, and notAnsweredInTime builds on deferredWaitText.
 */
#include "api/DeferredWait.h"

#include <charconv>

namespace veldorik {

std::optional<std::chrono::seconds> parseDeferredWait(std::string_view text) {
    long long unit = 1;
    if (!text.empty() && (text.back() == 's' || text.back() == 'm' || text.back() == 'h')) {
        unit = text.back() == 'h' ? 3600 : text.back() == 'm' ? 60 : 1;
        text.remove_suffix(1);
    }
    // Digits only, so signs and a bare "h" are refused. Six digits at most keep the product small:
    // 999999 hours is 3,599,996,400 s, which fits, and the range check below then refuses it.
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != text.npos)
        return std::nullopt;
    long long count = 0;
    std::from_chars(text.data(), text.data() + text.size(), count);
    const std::chrono::seconds wait(count * unit);
    if (wait < std::chrono::seconds(1) || wait > kLongestDeferredWait) return std::nullopt;
    return wait;
}

std::string deferredWaitText(std::chrono::seconds wait) {
    const long long s = wait.count();
    // Zero divides evenly by 3600, so without s > 0 it would read as hours instead of seconds.
    if (s > 0 && s % 3600 == 0) return std::to_string(s / 3600) + " ч";
    if (s > 0 && s % 60 == 0) return std::to_string(s / 60) + " мин";
    return std::to_string(s) + " с";
}

std::string notAnsweredInTime(std::chrono::seconds wait) {
    return "сервис не вернул ответ за " + deferredWaitText(wait);
}

std::string ageText(std::chrono::seconds age) {
    const long long s = age.count() < 0 ? 0 : age.count();
    if (s < 60) return std::to_string(s) + " s";
    if (s < 3600) return std::to_string(s / 60) + " min";
    // Leftover seconds are dropped: 7500 s leaves 300, giving "2 h 5 min", while 7230 s leaves 30,
    // giving just "2 h".
    const long long minutes = s % 3600 / 60;
    return std::to_string(s / 3600) + " h" +
           (minutes ? " " + std::to_string(minutes) + " min" : "");
}

}  // namespace veldorik
