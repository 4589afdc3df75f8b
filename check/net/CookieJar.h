#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veldorik {

// The cookies that servers set, kept in memory for the life of the program. A cookie goes back
// only to the host that set it, and only when it was set for that host's own name (no Domain,
// or Domain equal to the name) or for a Domain beginning with a dot that equals the host from
// its first dot on, with the path "/". Cookies of one host never go to another.
class CookieJar {
public:
    // Bounds against a server that sets cookies without end.
    static constexpr std::size_t kMaxCookiesPerHost = 50;
    static constexpr std::size_t kMaxCookieBytes = 4096;

    // Takes the value of one Set-Cookie header received from `host`.
    void store(std::string_view host, std::string_view setCookieValue);

    // "name=value; name2=value2" for a request to `host`, or empty when there is none.
    std::string headerFor(std::string_view host) const;

    std::size_t size() const { return m_cookies.size(); }

private:
    struct Cookie {
        std::string host, name, value, domain, path;
    };
    std::vector<Cookie> m_cookies;  // in the order they were first set
};

}  // namespace veldorik
