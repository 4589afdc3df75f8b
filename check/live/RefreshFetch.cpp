// The fetch of a page goes on where its refresh leads: one redirect more of the same fetch.
#include "base/StopFlag.h"
#include "live/PageFetch.h"
#include "live/Refresh.h"
#include "live/Url.h"

namespace veldorik {

// Carries the earlier fetch's start, redirects, address and status into a new result, so the chain
// reads as one. `seen` is rebuilt from the start and the redirects so far for addRedirect to judge
// the new step; if it declines, the result goes back without a fetch.
FetchedPage PageFetcher::fetchOnward(const FetchedPage& from, const std::string& url) {
    FetchedPage next;
    next.url = from.url;
    next.status = from.status;
    next.start = from.start;
    next.redirects = from.redirects;
    std::set<std::string> seen = {from.start};
    for (const LiveRedirect& r : from.redirects) seen.insert(r.url);
    if (!addRedirect(next, {from.status, url, true}, seen)) return next;
    if (m_stop && m_stop->requested()) {
        next.stopped = true;
        next.error = "остановлено";
        return next;
    }
    followOn(url, next);
    return next;
}

RefreshStep refreshStep(const PageRefresh& refresh, std::string_view pageUrl) {
    RefreshStep step;
    // A delay of 5 is followed, 6 is not.
    if (refresh.delay > kMaxRefreshDelay || refresh.url.empty()) return step;
    const std::optional<WebUrl> page = parseWebUrl(pageUrl);
    const std::string scheme = urlScheme(refresh.url);
    // Checked before resolving, so that "mailto:" gets a message naming its scheme; a relative
    // address has none and passes.
    if (!scheme.empty() && scheme != "http" && scheme != "https") {
        step.error = "перенаправление на адрес " + scheme + ": отклонено";
        return step;
    }
    const std::optional<WebUrl> next = resolveUrl(pageUrl, refresh.url);
    if (!next) {
        step.error = "перенаправление на неверный адрес";
        return step;
    }
    // Compared in parsed form, so a page that only reloads itself gives no step.
    if (!page || next->text != page->text) step.to = next->text;
    return step;
}

}  // namespace veldorik
