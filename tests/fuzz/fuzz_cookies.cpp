// Set-Cookie values from a server: whatever they hold, the Cookie line sent back stays one
// clean header line, and the jar stays bounded.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "net/CookieJar.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view rest(reinterpret_cast<const char*>(data), size);
    veldorik::CookieJar jar;
    // Each input line is one Set-Cookie value, set alternately by two hosts.
    bool other = false;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        jar.store(other ? "b.example.org" : "www.example.org", rest.substr(0, end));
        other = !other;
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    if (jar.size() > 2 * veldorik::CookieJar::kMaxCookiesPerHost) std::abort();
    for (const char* host : {"www.example.org", "b.example.org", "example.org"}) {
        const std::string header = jar.headerFor(host);
        for (char c : header)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) std::abort();
    }
    return 0;
}
