#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "live/LiveReport.h"
#include "live/PageFetch.h"

namespace veldorik {

namespace robots {
class RobotsTxt;
}

class StopFlag;

// The User-Agent of Yandex's main indexing robot: the robot's view fetches as it.
inline constexpr std::string_view kYandexBotAgent =
    "Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)";

// The robots.txt answers of one run: each host's file (scheme, host and port) fetched once,
// through the same guard, limits and proxy as the pages (a redirect followed, to another host
// too), and asked what it says of a page. Any answer but 200, a file over 500 KB or one that
// cannot be fetched leaves the site open, and the note says why. Rows on several threads may
// share it: one fetch at a time.
class RobotsCache {
public:
    // `settings` as the pages are fetched with (their User-Agent included).
    explicit RobotsCache(FetchSettings settings, const StopFlag* stop = nullptr);
    ~RobotsCache();
    RobotsCache(const RobotsCache&) = delete;
    RobotsCache& operator=(const RobotsCache&) = delete;

    void setProxy(const std::string& host, int port);

    // What robots.txt of `page`'s host (a whole http or https address) says of it; nullopt when
    // a stop cut the fetch short (nothing kept) or the address names no host.
    std::optional<RobotsTxtNote> decide(std::string_view page);

    // How many robots.txt were fetched so far (the benchmark's count).
    std::size_t fetches() const;

private:
    struct Site {
        std::string url;
        std::string why;  // not read: why
        std::shared_ptr<const robots::RobotsTxt> file;
    };
    std::optional<Site> fetchSite(const std::string& url);

    mutable std::mutex m_mutex;
    PageFetcher m_fetcher;
    std::map<std::string, Site> m_sites;  // by "scheme://host:port"
    std::size_t m_fetches = 0;
};

// The robots.txt address of an http or https page's host ("https://site.ru:8443/robots.txt");
// empty when `page` is no such address.
std::string robotsTxtAddress(std::string_view page);

}  // namespace veldorik
