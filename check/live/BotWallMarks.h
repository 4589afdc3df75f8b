#pragma once

// The table of the marks bot walls leave in an answer, shared by the page reader, which looks
// for them in the markup (BotWalls.cpp), and by the live check, which decides whose wall an
// answer is (BotWallService.cpp).

#include <algorithm>
#include <array>
#include <string_view>

namespace veldorik::walls {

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

inline constexpr bool kBare = true;
inline constexpr std::string_view kSmartCaptchaScript = "smartcaptcha.yandexcloud.net/captcha.js";

// What the services send (their challenge pages as link checkers' public trackers show them).
inline constexpr std::array kMarks = {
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

// Whether a comma- or space-separated list holds the token whole.
inline bool hasToken(std::string_view list, std::string_view token) {
    std::size_t at = 0;
    while (at < list.size()) {
        const std::size_t end = std::min(list.find_first_of(" \t\r\n\f,", at), list.size());
        if (list.substr(at, end - at) == token) return true;
        at = end + 1;
    }
    return false;
}

}  // namespace veldorik::walls
