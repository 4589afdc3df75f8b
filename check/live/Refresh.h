#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace veldorik {

// A refresh a page asks for, by <meta http-equiv="refresh"> or a Refresh header: go to `url`
// after `delay` seconds.
struct PageRefresh {
    std::uint32_t delay = 0;  // whole seconds (a fraction dropped, as browsers drop it)
    std::string url;          // as written, quotes and "url=" taken off
};

// The value of a refresh (`content` of the <meta>, or the header's value) read as HTML's
// declarative refresh reads it: "5", "0; url=/moved", "0,URL='/moved'", "3 /moved". nullopt when
// it cannot be read (the browser ignores it); a refresh without an address (the page reloads
// itself) has an empty url.
std::optional<PageRefresh> parseRefresh(std::string_view content);

// The longest delay of a refresh followed as a redirect: Yandex takes a meta refresh "with a
// small delay" for a temporary redirect; a page that moves on later is one people read first,
// and is read as it is.
inline constexpr std::uint32_t kMaxRefreshDelay = 5;

}  // namespace veldorik

namespace veldorik {

// Where a page's refresh takes the live check, as a redirect would: `to`, the address (absolute)
// to fetch next; nothing when the refresh is not followed (a delay over kMaxRefreshDelay, or the
// page itself again); `error` when its address is one a redirect may not lead to (the row's
// failure, in a redirect's words).
struct RefreshStep {
    std::optional<std::string> to;
    std::string error;
};
RefreshStep refreshStep(const PageRefresh& refresh, std::string_view pageUrl);

}  // namespace veldorik
