#include "live/BotWalls.h"

#include <algorithm>
#include <array>

#include "base/Ascii.h"
#include "live/PageReading.h"
#include "live/Url.h"
#include "live/Words.h"

namespace veldorik {
namespace {

// Where a mark is read: a header (`what` its name, `value` a token of its value), the page's
// first <title> (`what` the whole title, spaces collapsed), a script (`what` a part of a
// <script src> or of an inline script's text), an inline script's text only, or a class or id
// token of an element (`what` the whole token).
enum class Where { Header, Title, Script, ScriptText, Token };

struct Mark {
    std::string_view name;     // as the page reader tells it
    std::string_view service;  // whose wall it is
    Where where;
    std::string_view what;
    std::string_view value = {};
    // Sites behind the service carry the mark on their own pages too: it counts only on a page
    // with no link to its own host.
    bool bare = false;
    std::string_view with = {};  // another mark that must be found as well; empty for none
};

constexpr bool kBare = true;
constexpr std::string_view kSmartCaptchaScript = "smartcaptcha.yandexcloud.net/captcha.js";

// What the services send (their challenge pages as link checkers' public trackers show them).
constexpr std::array kMarks = {
    // Cloudflare's challenge ("Just a moment...", managed and JavaScript challenges, and the
    // older "I'm Under Attack" page), and the header it sends with every challenge.
    Mark{"cf-mitigated", "Cloudflare", Where::Header, "cf-mitigated", "challenge"},
    Mark{"cf-chl-opt", "Cloudflare", Where::ScriptText, "_cf_chl_opt"},
    Mark{"cf-browser-verification", "Cloudflare", Where::Token, "cf-browser-verification"},
    Mark{"cf-im-under-attack", "Cloudflare", Where::Token, "cf-im-under-attack"},
    Mark{"cf-attention", "Cloudflare", Where::Title, "Attention Required! | Cloudflare"},
    Mark{"cf-just-a-moment", "Cloudflare", Where::Title, "Just a moment...", {}, kBare},
    // Also loaded by the bot detection Cloudflare adds to ordinary pages.
    Mark{"cf-challenge-platform",
         "Cloudflare",
         Where::Script,
         "/cdn-cgi/challenge-platform/",
         {},
         kBare,
         "cf-just-a-moment"},
    // DDoS-Guard's check page.
    Mark{"ddos-guard-title", "DDoS-Guard", Where::Title, "DDoS-Guard"},
    Mark{"ddos-guard-script", "DDoS-Guard", Where::Script, "/.well-known/ddos-guard/", {}, kBare},
    // Yandex SmartCaptcha: a form with its widget, and its script. Blogs put it on their
    // comment forms: it counts only on a page without links to its own host.
    Mark{"smart-captcha",
         "Yandex SmartCaptcha",
         Where::Token,
         "smart-captcha",
         {},
         kBare,
         "smart-captcha-script"},
    Mark{"smart-captcha-script",
         "Yandex SmartCaptcha",
         Where::Script,
         kSmartCaptchaScript,
         {},
         kBare,
         "smart-captcha"},
};

static_assert(kMarks.size() <= 64);

bool hasToken(std::string_view list, std::string_view token) {
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = std::min(list.find_first_of(" \t\r\n\f,", at), list.size());
        if (list.substr(at, end - at) == token) return true;
        at = end + 1;
    }
    return false;
}

bool headerCarries(const std::vector<HeaderField>& headers, const Mark& mark) {
    for (const auto& [name, value] : headers)
        if (name == mark.what && hasToken(lowerAscii(value), mark.value)) return true;
    return false;
}

// A host with "www." or without it: one site.
std::string_view siteHost(std::string_view host) {
    return host.starts_with("www.") ? host.substr(4) : host;
}

bool linksToOwnHost(const std::vector<PageLink>& links, std::string_view pageUrl) {
    const std::optional<WebUrl> page = parseWebUrl(pageUrl);
    if (!page) return false;
    for (const PageLink& link : links) {
        if (!link.resolved) continue;
        if (const std::optional<WebUrl> to = parseWebUrl(link.href);
            to && siteHost(to->host) == siteHost(page->host))
            return true;
    }
    return false;
}

}  // namespace

bool isWallHeader(std::string_view lowerName) {
    for (const Mark& mark : kMarks)
        if (mark.where == Where::Header && mark.what == lowerName) return true;
    return false;
}

void WallSigns::title(std::string_view text) {
    if (m_titled) return;
    m_titled = true;
    const std::string collapsed = collapseSpaces(text);
    for (std::size_t i = 0; i < kMarks.size(); ++i)
        if (kMarks[i].where == Where::Title && collapsed == kMarks[i].what) m_found[i] = true;
}

void WallSigns::script(std::string_view src) {
    for (std::size_t i = 0; i < kMarks.size(); ++i)
        if (kMarks[i].where == Where::Script && src.find(kMarks[i].what) != std::string_view::npos)
            m_found[i] = true;
}

void WallSigns::scriptText(std::string_view text) {
    for (std::size_t i = 0; i < kMarks.size(); ++i) {
        const Where where = kMarks[i].where;
        if ((where == Where::Script || where == Where::ScriptText) &&
            text.find(kMarks[i].what) != std::string_view::npos)
            m_found[i] = true;
    }
}

void WallSigns::tokens(std::string_view classOrId) {
    for (std::size_t i = 0; i < kMarks.size(); ++i)
        if (kMarks[i].where == Where::Token &&
            classOrId.find(kMarks[i].what) != std::string_view::npos &&
            hasToken(classOrId, kMarks[i].what))
            m_found[i] = true;
}

std::vector<std::string> WallSigns::marks() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < kMarks.size(); ++i)
        if (m_found[i]) out.emplace_back(kMarks[i].name);
    return out;
}

std::optional<std::string> wallService(const std::vector<HeaderField>& headers,
                                       const std::vector<std::string>& marks,
                                       const std::vector<PageLink>& links,
                                       std::string_view pageUrl) {
    const auto found = [&](std::string_view name) {
        for (const Mark& mark : kMarks)
            if (mark.name == name)
                return mark.where == Where::Header
                           ? headerCarries(headers, mark)
                           : std::find(marks.begin(), marks.end(), name) != marks.end();
        return false;
    };
    std::optional<bool> ownLinks;  // looked for once, and only when a bare mark asks
    for (const Mark& mark : kMarks) {
        if (!found(mark.name) || (!mark.with.empty() && !found(mark.with))) continue;
        if (mark.bare) {
            if (!ownLinks) ownLinks = linksToOwnHost(links, pageUrl);
            if (*ownLinks) continue;
        }
        return std::string(mark.service);
    }
    return std::nullopt;
}

std::string wallFailure(std::string_view service, long status) {
    std::string text = "защита от роботов (" + std::string(service);
    if (status != 200) text += ", HTTP " + std::to_string(status);
    return text + ")";
}

bool isWallFailure(std::string_view error) { return error.starts_with("защита от роботов ("); }

}  // namespace veldorik
