// The fetch of a page goes on where its refresh leads: one redirect more of the same fetch.
#include "base/StopFlag.h"
#include "live/PageFetch.h"

namespace veldorik {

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

}  // namespace veldorik
