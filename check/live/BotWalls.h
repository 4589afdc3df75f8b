#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veldorik {

struct PageLink;

// Walls that services put in front of a site's pages for visitors they take for robots: a
// challenge or a captcha page answered instead of the page. Such a page tells nothing of the
// link: the live check of a page behind one fails ("защита от роботов (Cloudflare)"), and is
// never a verdict.
//
// Each wall is known by marks it leaves in the answer, one table of them (BotWalls.cpp): a
// header, a page's whole title, a script it loads or runs, a class or id of an element. A mark
// is markup or a header, never the page's text: a page that writes of a service is a page.

// A header field of an answer: its name in lower case, and its value.
using HeaderField = std::pair<std::string, std::string>;

// Whether a header of this name (in lower case) is one a wall's mark is read from: only those
// are kept of an answer.
bool isWallHeader(std::string_view lowerName);

// Collects the marks of walls a page's markup carries, as the page reader walks it; the
// marks' names, each once, in the table's order.
class WallSigns {
public:
    void title(std::string_view text);        // the text of the page's first <title>
    void script(std::string_view src);        // a <script src>, as written
    void scriptText(std::string_view text);   // the text of an inline <script>
    void tokens(std::string_view classOrId);  // an element's class or id attribute
    std::vector<std::string> marks() const;

private:
    std::vector<bool> m_found = std::vector<bool>(64, false);
    bool m_titled = false;
};

// The service whose wall an answer is ("Cloudflare", "DDoS-Guard", "Yandex SmartCaptcha"), from
// the answer's headers and its page's marks (WallSigns::marks); nullopt when it is none. A mark
// of a widget that sites put on their own forms counts only on a page without a link to its own
// host (`pageUrl`): a wall has no menu of the site behind it.
std::optional<std::string> wallService(const std::vector<HeaderField>& headers,
                                       const std::vector<std::string>& marks,
                                       const std::vector<PageLink>& links,
                                       std::string_view pageUrl);

// The row's failure for a wall: "защита от роботов (Cloudflare)", with the status when it was
// not 200 ("защита от роботов (Cloudflare, HTTP 403)").
std::string wallFailure(std::string_view service, long status);
// Whether a live check's failure is a wall's.
bool isWallFailure(std::string_view error);

}  // namespace veldorik
