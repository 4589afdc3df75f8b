#include "live/LiveVerdict.h"

#include <algorithm>
#include <array>

#include "base/Ascii.h"
#include "base/HostName.h"
#include "live/Url.h"
#include "live/Words.h"

namespace veldorik {
namespace {

// A host as targets are compared: without "www." and without the root's dot at the end.
std::string withoutWww(std::string host) {
    if (host.size() > 1 && host.back() == '.') host.pop_back();
    if (host.rfind("www.", 0) == 0 && host.size() > 4) host.erase(0, 4);
    return host;
}

bool anchorMatches(const PageLink& link, const LiveQuestion& q) {
    if (collapseSpaces(q.anchor).empty()) return true;
    // Compared as they show: a soft hyphen or a zero-width space inside changes nothing seen.
    const std::string text = shownText(link.text);
    const std::string anchor = shownText(q.anchor);
    if (q.quoted) return foldCase(text) == foldCase(anchor);
    const std::vector<std::string> have = foldedWords(text);
    const std::vector<std::string> want = foldedWords(anchor);
    return std::all_of(want.begin(), want.end(), [&](const std::string& word) {
        return std::find(have.begin(), have.end(), word) != have.end();
    });
}

// What stands in the way of a link being counted, by the link itself.
std::vector<std::string> linkObstacles(const PageLink& link) {
    std::vector<std::string> out;
    for (const char* token : {"nofollow", "sponsored", "ugc"})
        if (std::find(link.rel.begin(), link.rel.end(), token) != link.rel.end())
            out.emplace_back(token);
    if (link.inNoindex) out.emplace_back("в noindex");
    if (link.hiddenInSource) out.emplace_back("скрыта");
    return out;
}

bool has(const std::vector<std::string>& list, std::string_view item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool samePage(std::string_view a, std::string_view b) {
    const std::optional<WebUrl> x = parseWebUrl(a), y = parseWebUrl(b);
    if (!x || !y) return a == b;
    return x->scheme == y->scheme && hostToAscii(x->host) == hostToAscii(y->host) &&
           x->port == y->port && x->decodedPath == y->decodedPath && x->query == y->query;
}

// A target's address as the user writes it, "http://" put in front when it has no scheme;
// nullopt when it names no host.
std::optional<WebUrl> targetUrl(std::string_view site) {
    std::string text = collapseSpaces(site);
    if (text.empty()) return std::nullopt;
    if (text.find("://") == std::string::npos) text = "http://" + text;
    std::optional<WebUrl> url = parseWebUrl(text);
    if (!url) return std::nullopt;
    const std::optional<std::string> host = hostToAscii(url->host);
    if (!host || host->empty()) return std::nullopt;
    url->host = *host;
    return url;
}

// The site of an address as a target: any page of its host, on its port.
LiveTarget siteOf(const WebUrl& url) {
    LiveTarget target;
    target.host = withoutWww(url.host);
    target.port = url.port;
    return target;
}

// A page's path as one page is compared: decoded, without the slash at its end.
std::string pagePath(std::string_view decodedPath) {
    if (decodedPath.ends_with('/')) decodedPath.remove_suffix(1);
    return std::string(decodedPath);
}

// With targets of one page, the link to another page of their sites that the verdict speaks of:
// the first with the anchor, or else the first; none when no link goes there.
const PageLink* linkToOtherPage(const PageReading& page, const LiveQuestion& question) {
    std::vector<LiveTarget> sites;
    for (const LiveTarget& t : question.targets)
        if (t.page) sites.push_back(LiveTarget{t.host, std::string(), std::string(), std::nullopt});
    if (sites.empty()) return nullptr;
    const PageLink* first = nullptr;
    for (const PageLink& link : page.links) {
        if (!link.resolved || !pointsToTarget(sites, link.href)) continue;
        if (anchorMatches(link, question)) return &link;
        if (!first) first = &link;
    }
    return first;
}

// Robots directives that a value may carry after a colon, which is then no robot's name.
bool valuedDirective(std::string_view name) {
    constexpr std::array<std::string_view, 5> kValued = {
        "unavailable_after", "max-snippet", "max-image-preview", "max-video-preview",
        "max-image-size"};
    return std::find(kValued.begin(), kValued.end(), name) != kValued.end();
}

// Whether `host` is an IPv4 address as the URL Standard writes one: four decimal numbers up
// to 255, without leading zeros, between dots.
bool dottedQuad(std::string_view host) {
    int parts = 0;
    for (std::size_t at = 0; at <= host.size(); ++parts) {
        const std::size_t end = std::min(host.find('.', at), host.size());
        const std::string_view number = host.substr(at, end - at);
        if (number.empty() || number.size() > 3 || (number.size() > 1 && number[0] == '0') ||
            number.find_first_not_of("0123456789") != std::string_view::npos ||
            std::stoi(std::string(number)) > 255)
            return false;
        at = end + 1;
    }
    return parts == 4;
}

// Whether a resolved address plainly names a host that is none of the targets': its host, as
// the resolver writes it, is a plain ASCII name (no user, no escape, no bracket, no dot at
// its end) that differs from each target's host without "www.". Anything less plain is
// taken apart whole. A page's many links to other sites are told so without parsing them again.
bool plainlyElsewhere(const std::vector<LiveTarget>& targets, std::string_view href) {
    const std::size_t slashes = href.find("://");
    if (slashes == std::string_view::npos) return false;
    std::string_view authority = href.substr(slashes + 3);
    authority = authority.substr(0, std::min(authority.find_first_of("/?#\\"), authority.size()));
    const std::string_view host = authority.substr(0, authority.find(':'));
    if (host.empty() || host.back() == '.' || authority.find('@') != std::string_view::npos)
        return false;
    // A name that ends in a number is an IPv4 address, in whatever form: taken apart whole,
    // unless it is in the dotted form the resolver writes.
    const std::string_view last = host.substr(host.rfind('.') + 1);
    if ((last.find_first_not_of("0123456789") == std::string_view::npos ||
         (last.size() > 1 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X'))) &&
        !dottedQuad(host))
        return false;
    std::string name;
    name.reserve(host.size());
    for (const char c : host) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!plain && !(c >= 'A' && c <= 'Z')) return false;
        name.push_back(static_cast<char>(plain ? c : c - 'A' + 'a'));
    }
    const std::string bare = withoutWww(std::move(name));
    return std::none_of(targets.begin(), targets.end(),
                        [&](const LiveTarget& t) { return t.host == bare; });
}

}  // namespace

std::optional<LiveTarget> parseTarget(std::string_view site) {
    const std::optional<WebUrl> url = targetUrl(site);
    if (!url) return std::nullopt;
    LiveTarget target = siteOf(*url);
    if (url->decodedPath != "/") target.pathPrefix = url->decodedPath;
    return target;
}

std::optional<LiveTarget> parseAcceptor(std::string_view acceptor) {
    const std::string text = collapseSpaces(acceptor);
    std::optional<WebUrl> url = targetUrl(text);
    if (!url) return std::nullopt;
    // A path or a query after the host makes it a page; a fragment alone does not.
    std::string_view rest = text;
    const bool schemeWritten = rest.find("://") != std::string_view::npos;
    if (schemeWritten) rest.remove_prefix(rest.find("://") + 3);
    const std::size_t end = rest.find_first_of("/\\?#");
    LiveTarget target = siteOf(*url);
    if (end == std::string_view::npos || rest[end] == '#') return target;
    // Written without a scheme, https's own port says https.
    if (!schemeWritten && url->port == "443") {
        url = targetUrl("https://" + text);
        if (!url) return std::nullopt;
        target.port = url->port;
    }
    target.page = LiveTarget::Page{pagePath(url->decodedPath), percentDecoded(url->query)};
    return target;
}

TargetList parseTargetList(std::string_view sites) {
    TargetList list;
    std::size_t at = 0;
    while (at < sites.size()) {
        const std::size_t start = sites.find_first_not_of(" \t\r\n", at);
        if (start == std::string_view::npos) break;
        std::size_t end = sites.find_first_of(" \t\r\n", start);
        if (end == std::string_view::npos) end = sites.size();
        const std::string_view site = sites.substr(start, end - start);
        std::optional<LiveTarget> target = parseTarget(site);
        if (!target) {
            list.badSite = std::string(site);
            list.targets.clear();
            return list;
        }
        list.targets.push_back(std::move(*target));
        at = end;
    }
    return list;
}

bool pointsToTarget(const std::vector<LiveTarget>& targets, std::string_view href) {
    if (plainlyElsewhere(targets, href)) return false;
    const std::optional<WebUrl> url = parseWebUrl(href);
    if (!url) return false;
    const std::optional<std::string> host = hostToAscii(url->host);
    if (!host) return false;
    const std::string bare = withoutWww(*host);
    const std::string_view path = url->decodedPath;
    // A prefix ends at a segment: "/catalog" takes "/catalog" and "/catalog/x", not "/catalogue".
    const auto under = [&](std::string_view prefix) {
        return path.substr(0, prefix.size()) == prefix &&
               (path.size() == prefix.size() || prefix.empty() || prefix.back() == '/' ||
                path[prefix.size()] == '/');
    };
    return std::any_of(targets.begin(), targets.end(), [&](const LiveTarget& t) {
        if (t.host != bare) return false;
        if (t.page)
            return t.port == url->port && t.page->path == pagePath(path) &&
                   t.page->query == percentDecoded(url->query);
        return (t.port.empty() || t.port == url->port) && under(t.pathPrefix);
    });
}

std::vector<std::string> robotsHeaderDirectives(std::string_view value) {
    std::vector<std::string> out;
    bool applies = true;  // no robot named so far: for every robot
    std::size_t at = 0;
    while (at <= value.size()) {
        const std::size_t end = std::min(value.find(',', at), value.size());
        std::string token = lowerAscii(collapseSpaces(value.substr(at, end - at)));
        at = end + 1;
        if (const std::size_t colon = token.find(':'); colon != std::string::npos) {
            const std::string name = collapseSpaces(token.substr(0, colon));
            if (!valuedDirective(name) && name.find(' ') == std::string::npos) {
                // YandexBot is Yandex's indexing robot: its name says the same as "yandex".
                applies = name == "yandex" || name == "yandexbot" || name == "*";
                token = collapseSpaces(token.substr(colon + 1));
            }
        }
        if (applies && !token.empty()) out.push_back(token);
    }
    return out;
}

std::string noPageVerdict(long status) {
    return "нет страницы (HTTP " + std::to_string(status) + ")";
}

void decideLive(LiveReport& report, const PageReading& page,
                const std::vector<std::string>& headerRobots, const LiveQuestion& question) {
    for (const std::vector<std::string>* list : {&page.robots, &headerRobots})
        for (const std::string& d : *list)
            if (!has(report.robots, d)) report.robots.push_back(d);
    report.canonical = page.canonical;

    const PageLink* chosen = nullptr;
    const PageLink* firstToTarget = nullptr;
    std::size_t fewest = 0;
    for (const PageLink& link : page.links) {
        if (!link.resolved || !pointsToTarget(question.targets, link.href)) continue;
        ++report.links;
        if (!firstToTarget) firstToTarget = &link;
        if (!anchorMatches(link, question)) continue;
        const std::size_t obstacles = linkObstacles(link).size();
        if (!chosen || obstacles < fewest) {
            chosen = &link;
            fewest = obstacles;
        }
    }
    const PageLink* about = chosen ? chosen : firstToTarget;
    if (!about) about = linkToOtherPage(page, question);
    if (about) {
        report.href = about->href;
        report.anchor = shownText(about->text);
        report.rel = about->rel;
        report.inNoindex = about->inNoindex;
    }
    if (!chosen) {
        report.verdict = std::string(firstToTarget ? kOtherAnchor : about ? kOtherPage : kNoLink);
        return;
    }
    std::vector<std::string> obstacles = linkObstacles(*chosen);
    const bool none = has(report.robots, "none");
    if (none || has(report.robots, "noindex")) obstacles.emplace_back("страница noindex");
    if (none || has(report.robots, "nofollow")) obstacles.emplace_back("страница nofollow");
    if (report.canonical && !samePage(*report.canonical, report.url))
        obstacles.emplace_back("canonical на другую страницу");
    if (obstacles.empty()) {
        report.verdict = std::string(kLinkPresent);
        return;
    }
    report.verdict = std::string(kLinkPresentBut);
    for (std::size_t i = 0; i < obstacles.size(); ++i)
        report.verdict += (i ? ", " : "") + obstacles[i];
}

}  // namespace veldorik
