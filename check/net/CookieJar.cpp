/*
 * Keeps the cookies that servers set and builds the Cookie line for later requests. store parses
 * one Set-Cookie value and then removes, updates or adds an entry in a single list; headerFor
 * picks from that list what may go to a host. Whether a cookie's domain and path allow sending is
 * judged only in headerFor, so a cookie that is never sent still takes up a place in the list.
 */
#include "net/CookieJar.h"

#include <curl/curl.h>

#include <algorithm>
#include <ctime>

#include "base/Ascii.h"

namespace veldorik {
namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), asciiLower);
    return out;
}

bool hasControlChars(std::string_view s) {
    // The cast keeps bytes from 0x80 up, as in UTF-8 text, from counting as negative and so as
    // control characters. A tab does count as one.
    return std::any_of(s.begin(), s.end(), [](char c) {
        return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
}

// Whether a cookie set by `host` for `domain` belongs to that host's own requests.
bool domainMatches(std::string_view host, std::string_view domain) {
    if (domain.empty() || equalsNoCase(domain, host)) return true;
    if (domain.front() != '.') return false;
    const std::size_t dot = host.find('.');
    return dot != std::string_view::npos && equalsNoCase(domain, host.substr(dot));
}

}  // namespace

void CookieJar::store(std::string_view host, std::string_view setCookieValue) {
    // A control character would end up raw in a later request's Cookie line.
    if (setCookieValue.size() > kMaxCookieBytes || hasControlChars(setCookieValue)) return;
    std::string_view rest = setCookieValue;
    const std::size_t semi = rest.find(';');
    const std::string_view pair = trim(rest.substr(0, semi));
    rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
    // Only the first '=' separates, so "a=b=c" is the cookie "a" with the value "b=c". Without a
    // '=' or a name, the whole header is ignored.
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0) return;

    Cookie cookie{lower(host), std::string(trim(pair.substr(0, eq))),
                  std::string(trim(pair.substr(eq + 1))), {}, "/"};
    bool expired = false;
    while (!rest.empty()) {
        const std::size_t next = rest.find(';');
        const std::string_view attr = trim(rest.substr(0, next));
        rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        const std::size_t aeq = attr.find('=');
        const std::string_view name = trim(attr.substr(0, aeq));
        const std::string_view value =
            aeq == std::string_view::npos ? std::string_view() : trim(attr.substr(aeq + 1));
        if (equalsNoCase(name, "domain")) {
            cookie.domain = lower(value);
        } else if (equalsNoCase(name, "path")) {
            cookie.path = value.empty() ? "/" : std::string(value);
        } else if (equalsNoCase(name, "max-age")) {
            // Judged by its text: "0" or a leading '-' means expired, while "3600" does not.
            expired = !value.empty() && (value.front() == '-' || value == "0");
        } else if (equalsNoCase(name, "expires")) {
            // The copy gives curl_getdate the terminating zero it needs. It returns -1 for a date
            // it cannot read, which then expires nothing.
            const time_t when = curl_getdate(std::string(value).c_str(), nullptr);
            if (when != -1 && when <= std::time(nullptr)) expired = true;
        }
    }

    // Host, name, domain and path together identify a cookie; the same name under another path is
    // a separate entry.
    auto same = [&](const Cookie& c) {
        return c.host == cookie.host && c.name == cookie.name && c.domain == cookie.domain &&
               c.path == cookie.path;
    };
    auto it = std::find_if(m_cookies.begin(), m_cookies.end(), same);
    // A server deletes a cookie by setting it expired; when there is no such cookie, nothing
    // happens.
    if (expired) {
        if (it != m_cookies.end()) m_cookies.erase(it);
        return;
    }
    if (it != m_cookies.end()) {
        // The entry keeps its place, so an update does not make it newer for the limit below.
        it->value = std::move(cookie.value);
        return;
    }
    const auto ofHost = std::count_if(m_cookies.begin(), m_cookies.end(),
                                      [&](const Cookie& c) { return c.host == cookie.host; });
    if (static_cast<std::size_t>(ofHost) >= kMaxCookiesPerHost) {
        // The first match is the host's oldest cookie, as new ones go to the end. The count above
        // guarantees that there is one: a 51st cookie pushes out the first.
        m_cookies.erase(std::find_if(m_cookies.begin(), m_cookies.end(),
                                     [&](const Cookie& c) { return c.host == cookie.host; }));
    }
    m_cookies.push_back(std::move(cookie));
}

std::string CookieJar::headerFor(std::string_view host) const {
    // store keeps hosts in lower case, so the exact comparison below needs the same form.
    const std::string key = lower(host);
    std::string header;
    for (const Cookie& c : m_cookies) {
        if (c.host != key || c.path != "/" || !domainMatches(key, c.domain)) continue;
        if (!header.empty()) header.append("; ");
        header.append(c.name).append("=").append(c.value);
    }
    return header;
}

}  // namespace veldorik
