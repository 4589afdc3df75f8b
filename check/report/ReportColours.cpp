#include "report/ReportColours.h"

#include "live/LiveVerdict.h"
#include "search/Verdicts.h"

namespace veldorik {

namespace {

// The verdict of a row whose page Yandex has not crawled again since the link was placed.
constexpr std::string_view kNotReindexed = "ещё не переиндексирована";
// A failed check's cell ("ошибка: ..." as rowFailureCell writes it, or the bare word).
constexpr std::string_view kFailed = "ошибка";

}  // namespace

Meaning verdictMeaning(std::string_view verdict) {
    if (verdict == statusInIndex() || verdict == kLinkPresent) return Meaning::Counted;
    if (verdict.starts_with(kLinkPresentBut) || verdict == statusLinksOnly())
        return Meaning::CountedBut;
    if (verdict.empty() || verdict == statusNotChecked() || verdict == statusStopped() ||
        verdict == statusAwaiting() || verdict.starts_with(kNotReindexed) ||
        verdict.starts_with(kFailed))
        return Meaning::NotChecked;
    return Meaning::Lost;
}

std::uint32_t cellColour(Meaning meaning) {
    switch (meaning) {
        case Meaning::Counted:
            return 0xC8E6C9;
        case Meaning::CountedBut:
            return 0xFFE0B2;
        case Meaning::Lost:
            return 0xF4C7C3;
        case Meaning::NotChecked:
            break;
    }
    return 0xE0E0E0;
}

std::uint32_t chartColour(Meaning meaning) {
    switch (meaning) {
        case Meaning::Counted:
            return 0x43A047;
        case Meaning::CountedBut:
            return 0xFFA000;
        case Meaning::Lost:
            return 0xE53935;
        case Meaning::NotChecked:
            break;
    }
    return 0x9E9E9E;
}

}  // namespace veldorik
