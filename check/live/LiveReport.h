#pragma once

#include <array>
#include <cstddef>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace veldorik {

// One redirect the live check followed: the status that sent it on, and where to (absolute).
struct LiveRedirect {
    long status = 0;
    std::string url;
    // A refresh of the page (<meta http-equiv="refresh"> or a Refresh header) with a small
    // delay, followed as a redirect; `status` is then the refreshing page's.
    bool refresh = false;
};

// What the page's robots.txt said, when it was asked (the link found on the page).
struct RobotsTxtNote {
    std::string url;    // the robots.txt asked for: "https://site.ru/robots.txt"
    bool read = false;  // false: the site is open (any answer but 200, a file over 500 KB, none)
    std::string why;  // why it was not read: "HTTP 404", "больше 500 КБ", a failure's words
    std::string rule;   // the rule that closes the page: "Disallow: /private"; empty: open
    std::string group;  // the group it was read from: "YandexBot", "Yandex" or "*"
    bool closed() const { return !rule.empty(); }
};

// The page as Yandex's robot was shown it (the robot's view: a second fetch as YandexBot).
struct RobotReading {
    std::string url;  // the address last fetched
    long status = 0;  // 0 when no answer came
    std::vector<LiveRedirect> redirects;
    std::string verdict;  // what the robot's own reading says; empty when its fetch failed
    std::size_t links = 0;
    std::optional<std::string> href;
    std::vector<std::string> rel;
    std::vector<std::string> robots;  // its own meta robots and X-Robots-Tag
    std::string error;                // why the robot's fetch failed; the row does not fail
};

// The page as the browser engine rendered it (with rendering only).
struct RenderNote {
    std::string verdict;  // what the rendered page alone says; empty when it was not rendered
    std::string hiddenBy;  // what hides the deciding link from people; empty: it shows
    long waitedMs = 0;
    bool budgetReached = false;  // read when the budget ran out, before the page was calm
    std::string error;           // why it was not rendered; the row does not fail
    // The deciding link's box on the page (x, y, width, height), the page's height, and the
    // picture kept of it (a file's name; empty when none was).
    std::optional<std::array<double, 4>> box;
    int height = 0;
    std::string screenshot;
    std::string screenshotPath;  // the picture's whole path, for the evidence beside the page
};

// A page as it was fetched, kept as evidence of a loss: its bytes with their content coding undone,
// every header of its answer (names in lower case) and when it came (UTC).
struct PageEvidence {
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    std::time_t fetchedAt = 0;
};

// What the live check of one donor page found: whether the link to the user's site is on the
// page now and whether a search engine can count it.
struct LiveReport {
    std::string url;   // the address last fetched (after the redirects)
    long status = 0;   // its HTTP status; 0 when no answer came
    std::vector<LiveRedirect> redirects;
    std::string verdict;  // the cell's text; empty when the check failed
    std::size_t links = 0;  // how many links on the page point to the target
    // The link the verdict is about (the best one with the anchor, or else the first one to the
    // target); not set when no link points to the target.
    std::optional<std::string> href;
    std::optional<std::string> anchor;  // its visible text, whitespace collapsed
    std::vector<std::string> rel;       // its rel tokens, in lower case
    std::optional<bool> inNoindex;
    std::vector<std::string> robots;  // the page's robots directives that apply to Yandex
    std::optional<std::string> canonical;
    // The type the page was taken for (a Content-Type, or what its bytes show when it named
    // none) when that is neither HTML nor XHTML: no link was looked for in it.
    std::optional<std::string> contentType;
    std::string error;  // why the check failed: the row's failure; empty when it did not
    std::string charset;  // the encoding the page was read in ("UTF-8"); empty when unread
    std::optional<RobotsTxtNote> robotsTxt;  // asked only of a page the link is found on
    std::optional<RobotReading> robot;       // with the robot's view only
    // The page as fetched, when evidence is kept (LiveCheck::keepEvidence) and the verdict is a
    // loss; let go once written (so it may go from a finished row too), so that only losses not
    // yet written hold their pages.
    mutable std::shared_ptr<const PageEvidence> evidence;
    std::optional<RenderNote> render;        // with rendering only

    bool failed() const { return !error.empty(); }
};

}  // namespace veldorik
