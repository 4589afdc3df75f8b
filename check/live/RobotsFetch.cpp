/*
 * Tells what a host's robots.txt says of a page and answers later pages of that host from memory.
 * decide turns the page's address into the file's, looks it up in m_sites, calls fetchSite when it
 * is not there and makes a note from the kept answer. m_mutex guards the fetcher, the map and the
 * count.
 */
#include "live/RobotsFetch.h"

#include "base/HostName.h"
#include "live/Url.h"
#include "robots/RobotsTxt.h"

namespace veldorik {
namespace {

FetchSettings robotsSettings(FetchSettings settings) {
    // A file over Yandex's limit is cut off and said as such: it is not read.
    settings.maxBodyBytes = robots::RobotsTxt::kMaxBytes;
    return settings;
}

}  // namespace

std::string robotsTxtAddress(std::string_view page) {
    const std::optional<WebUrl> url = parseWebUrl(page);
    if (!url || url->host.empty()) return {};
    // A name is one host in either of its forms: its ASCII one is asked.
    const std::string host = hostToAscii(url->host).value_or(url->host);
    // parseWebUrl takes the brackets off an IPv6 host, so they are put back; a colon tells such a
    // host from a name.
    const bool v6 = host.find(':') != std::string::npos;
    std::string out = url->scheme + "://" + (v6 ? "[" + host + "]" : host);
    if (!url->port.empty()) out += ":" + url->port;
    return out + "/robots.txt";
}

RobotsCache::RobotsCache(FetchSettings settings, const StopFlag* stop)
    : m_fetcher(robotsSettings(std::move(settings)), stop) {}

RobotsCache::~RobotsCache() = default;

void RobotsCache::setProxy(const std::string& host, int port) {
    const std::lock_guard lock(m_mutex);
    m_fetcher.setProxy(host, port);
}

std::size_t RobotsCache::fetches() const {
    const std::lock_guard lock(m_mutex);
    return m_fetches;
}

std::optional<RobotsCache::Site> RobotsCache::fetchSite(const std::string& url) {
    // Counted before the outcome is known, so a stopped fetch counts too. The caller must hold
    // m_mutex.
    ++m_fetches;
    FetchedPage fetched = m_fetcher.fetch(url);
    if (fetched.stopped) return std::nullopt;
    // An answer that cannot be used still makes a Site, with why set and no file, so decide keeps
    // it and does not ask that host again.
    Site site;
    site.url = url;
    if (!fetched.error.empty())
        site.why = fetched.error.starts_with("страница больше ") ? "больше 500 КБ" : fetched.error;
    else if (fetched.status != 200)
        site.why = "HTTP " + std::to_string(fetched.status);
    else
        site.file =
            std::make_shared<const robots::RobotsTxt>(robots::RobotsTxt::parse(fetched.body));
    return site;
}

std::optional<RobotsTxtNote> RobotsCache::decide(std::string_view page) {
    const std::string url = robotsTxtAddress(page);
    if (url.empty()) return std::nullopt;
    // Held through the fetch as well: a second row of the same host waits, then finds the answer
    // kept.
    const std::lock_guard lock(m_mutex);
    auto known = m_sites.find(url);
    if (known == m_sites.end()) {
        std::optional<Site> site = fetchSite(url);
        if (!site) return std::nullopt;
        known = m_sites.emplace(url, std::move(*site)).first;
    }
    const Site& site = known->second;
    RobotsTxtNote note;
    note.url = site.url;
    note.read = site.file != nullptr;
    note.why = site.why;
    if (site.file) {
        const robots::Decision decision = site.file->decide(page);
        note.group = decision.group.empty() ? site.file->group() : decision.group;
        // The rule stays empty both for an allowed page and for a file that was not read.
        if (!decision.allowed) note.rule = decision.rule;
    }
    return note;
}

}  // namespace veldorik
