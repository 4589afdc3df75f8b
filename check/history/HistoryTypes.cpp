/*
 * Converts between clock times, ISO text in UTC and epoch seconds. The fixed-width format with its
 * trailing Z makes plain text comparison follow time order for four-digit years.
 */
#include "history/HistoryTypes.h"

#include <ctime>

namespace veldorik {

std::string isoUtc(std::chrono::system_clock::time_point when) {
    const std::time_t t = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    char text[32] = "";
    if (gmtime_r(&t, &utc)) std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

std::optional<std::string> parseIsoUtc(std::string_view text) {
    const std::string s(text);
    std::tm tm{};
    const char* end = ::strptime(s.c_str(), "%Y-%m-%d", &tm);
    // Ten characters means padded fields: strptime also takes "2026-2-3", but stops after 8, so it
    // is refused.
    if (!end || end - s.c_str() != 10) return std::nullopt;
    if (*end != '\0') {
        end = ::strptime(end, "T%H:%M:%S", &tm);
        if (!end || std::string_view(end) != "Z") return std::nullopt;
    }
    // Normalized through the calendar, so that 2026-02-30 is refused rather than read as March.
    std::tm check = tm;
    const std::time_t t = ::timegm(&check);
    if (t == static_cast<std::time_t>(-1) || check.tm_mday != tm.tm_mday ||
        check.tm_mon != tm.tm_mon)
        return std::nullopt;
    // A date alone left the hours, minutes and seconds zero, so "2026-12-01" gives
    // "2026-12-01T00:00:00Z".
    char iso[32] = "";
    std::strftime(iso, sizeof iso, "%Y-%m-%dT%H:%M:%SZ", &check);
    return iso;
}

std::optional<std::time_t> utcSeconds(const std::string& iso) {
    std::tm tm{};
    const char* end = ::strptime(iso.c_str(), "%Y-%m-%dT%H:%M:%SZ", &tm);
    if (!end || *end != '\0') return std::nullopt;
    return ::timegm(&tm);
}

}  // namespace veldorik
