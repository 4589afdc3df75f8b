#include "render/GuardRequest.h"

#include <algorithm>
#include <cctype>

namespace veldorik {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// A colon occurs only in an IPv6 address: "::1" becomes "[::1]", so the colon before a port
// appended later stays unambiguous.
std::string withBrackets(const std::string& ip) {
    return ip.find(':') != std::string::npos ? "[" + ip + "]" : ip;
}

}  // namespace

// "[::1]:8080" gives "::1" and "8080", "example.org" gives an empty port, and an unclosed bracket
// gives two empty strings. Without brackets the last colon divides, so an IPv6 address has to come
// in brackets.
std::pair<std::string, std::string> splitHostPort(std::string_view hostPort) {
    if (hostPort.starts_with("[")) {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos) return {};
        const std::string_view after = hostPort.substr(close + 1);
        return {std::string(hostPort.substr(1, close - 1)),
                after.starts_with(":") ? std::string(after.substr(1)) : std::string()};
    }
    const std::size_t colon = hostPort.rfind(':');
    if (colon == std::string_view::npos) return {std::string(hostPort), {}};
    return {std::string(hostPort.substr(0, colon)), std::string(hostPort.substr(colon + 1))};
}

std::optional<GuardRequest> parseGuardRequest(std::string_view head) {
    std::vector<std::string_view> lines;
    // Ends at the blank line that closes the head, or at a line without its CRLF, which is not
    // taken.
    for (std::size_t at = 0; at < head.size();) {
        const std::size_t end = head.find("\r\n", at);
        if (end == std::string_view::npos || end == at) break;
        lines.push_back(head.substr(at, end - at));
        at = end + 2;
    }
    if (lines.empty()) return std::nullopt;
    const std::string_view first = lines[0];
    // The first and the last space bound the target; a line with a single space has both at the
    // same place and is refused.
    const std::size_t space1 = first.find(' '), space2 = first.rfind(' ');
    if (space1 == std::string_view::npos || space2 == space1) return std::nullopt;
    GuardRequest r;
    r.method = std::string(first.substr(0, space1));
    r.version = std::string(first.substr(space2 + 1));
    std::string_view target = first.substr(space1 + 1, space2 - space1 - 1);
    if (!r.version.starts_with("HTTP/1.")) return std::nullopt;
    std::string_view authority;
    if (r.method == "CONNECT") {
        r.tunnel = true;
        authority = target;
    } else {
        if (!lower(target.substr(0, 7)).starts_with("http://")) return std::nullopt;
        target.remove_prefix(7);
        const std::size_t slash = std::min(target.find('/'), target.size());
        authority = target.substr(0, slash);
        r.path = slash < target.size() ? std::string(target.substr(slash)) : "/";
    }
    auto [host, port] = splitHostPort(authority);
    if (host.empty()) return std::nullopt;
    if (port.empty()) port = r.tunnel ? "443" : "80";
    if (!std::all_of(port.begin(), port.end(), [](unsigned char c) { return std::isdigit(c); }))
        return std::nullopt;
    r.host = lower(host);
    r.port = port;
    for (std::size_t i = 1; i < lines.size(); ++i) r.headers.emplace_back(lines[i]);
    return r;
}

std::string forwardedHead(const GuardRequest& request, const std::string& ip) {
    std::string out = request.method + " ";
    if (!ip.empty()) out += "http://" + withBrackets(ip) + ":" + request.port;
    out += request.path + " " + request.version + "\r\n";
    for (const std::string& header : request.headers) {
        const std::string name = lower(header.substr(0, header.find(':')));
        if (name == "proxy-connection" || name == "proxy-authorization" || name == "connection" ||
            name == "keep-alive")
            continue;
        out += header + "\r\n";
    }
    return out + "Connection: close\r\n\r\n";
}

std::string tunnelRequest(const std::string& ip, const std::string& port) {
    const std::string at = withBrackets(ip) + ":" + port;
    return "CONNECT " + at + " HTTP/1.1\r\nHost: " + at + "\r\n\r\n";
}

std::vector<std::string> givenAddresses(const std::vector<std::string>& entries,
                                        const std::string& host, const std::string& port) {
    const std::string head = host + ":" + port + ":";
    for (const std::string& entry : entries) {
        if (lower(entry.substr(0, head.size())) != head) continue;
        std::vector<std::string> out;
        const std::string list = entry.substr(head.size());
        for (std::size_t at = 0; at <= list.size();) {
            // The last item has no comma after it, so the list's end bounds it; `at` then passes
            // the size and the loop ends.
            const std::size_t end = std::min(list.find(',', at), list.size());
            std::string address = list.substr(at, end - at);
            if (address.size() > 2 && address.front() == '[')
                address = address.substr(1, address.size() - 2);
            if (!address.empty()) out.push_back(address);
            at = end + 1;
        }
        return out;
    }
    return {};
}

}  // namespace veldorik
