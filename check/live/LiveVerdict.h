#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "live/LiveReport.h"
#include "live/PageReading.h"

namespace veldorik {

// The user's own site, that the links on the donor pages are to point to: a host (any page of
// it; scheme, port and "www." do not matter, a subdomain is another site) or a host with a path
// prefix; or, for a row of a table with an acceptor written with a path, that one page.
struct LiveTarget {
    std::string host;        // ASCII (punycode), lower case, without "www."
    std::string port;        // empty: any (for one page: the scheme's default)
    std::string pathPrefix;  // decoded; empty: any page of the host
    // One page and no other (pathPrefix is then empty): its decoded path without the slash at
    // its end ("" for the root) and its decoded query.
    struct Page {
        std::string path;
        std::string query;
    };
    std::optional<Page> page;
};

inline constexpr std::size_t kMaxTargets = 50;

// A target as the user writes it ("mysite.ru", "www.mysite.ru/catalog/", "https://сайт.рф");
// nullopt when it names no host.
std::optional<LiveTarget> parseTarget(std::string_view site);

// A row's acceptor as a table writes it: a bare host ("mysite.ru", "https://mysite.ru") is the
// site, any page of it, as parseTarget reads it; written with a path, "/" included
// ("mysite.ru/", "https://www.mysite.ru/shop?id=2"), it is that page, with the scheme, "www.", a
// slash at the path's end, the default port and the fragment aside and the query compared.
// nullopt when it names no host.
std::optional<LiveTarget> parseAcceptor(std::string_view acceptor);

// The sites of a list the user typed separated by spaces ("mysite.ru shop.mysite.ru/catalog/"):
// the targets, or the first site that names no host. An empty list gives no targets.
struct TargetList {
    std::vector<LiveTarget> targets;
    std::string badSite;  // empty when every site was understood
};
TargetList parseTargetList(std::string_view sites);

// Whether the absolute address `href` is a page of one of the targets.
bool pointsToTarget(const std::vector<LiveTarget>& targets, std::string_view href);

// The robots directives of one X-Robots-Tag header's value that apply to Yandex (those without a
// robot's name and those for "yandex" or "yandexbot"), in lower case.
std::vector<std::string> robotsHeaderDirectives(std::string_view value);

// The verdict texts of the live check.
inline constexpr std::string_view kLinkPresent = "есть";
inline constexpr std::string_view kLinkPresentBut = "есть, но ";
inline constexpr std::string_view kOtherAnchor = "другой текст ссылки";
inline constexpr std::string_view kNoLink = "нет ссылки";
// No link to the acceptor's page, and one to another page of its site.
inline constexpr std::string_view kOtherPage = "ссылка на другую страницу";
// Whether a live verdict finds the link on the page, counted by Yandex or not.
inline bool linkOnPage(std::string_view verdict) {
    return verdict == kLinkPresent || verdict.starts_with(kLinkPresentBut);
}
// "нет страницы (HTTP 404)" for a page answered with 404 or 410.
std::string noPageVerdict(long status);

// What the live check needs beside the page: where the links should point and with what text.
struct LiveQuestion {
    std::vector<LiveTarget> targets;
    std::string anchor;  // empty: any link to the targets will do
    bool quoted = true;  // the anchor as a whole (else: each of its words) in the link's text
};

// Fills the report's verdict, links, the link the verdict is about, robots and canonical from
// the page read at report.url and the directives of its X-Robots-Tag headers. With targets of
// one page, a page with no link to them and one to another page of their sites is kOtherPage,
// and that link is the one the report speaks of (report.links counts those to the targets).
void decideLive(LiveReport& report, const PageReading& page,
                const std::vector<std::string>& headerRobots, const LiveQuestion& question);

}  // namespace veldorik
