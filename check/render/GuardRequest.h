#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace veldorik {

// The most a request's head to the guard proxy may take.
inline constexpr std::size_t kMaxGuardHead = std::size_t{64} << 10;

// A request the browser engine sends its proxy: "CONNECT host:port" (https, wss) or a plain
// request in absolute form ("GET http://host:port/path HTTP/1.1").
struct GuardRequest {
    bool tunnel = false;
    std::string method, host, port, path, version;
    std::vector<std::string> headers;  // each "Name: value", as they came
};

// nullopt for anything else (another scheme, no host, a line that is no request line).
std::optional<GuardRequest> parseGuardRequest(std::string_view head);

// The head sent on for a plain request: in origin form ("GET /path HTTP/1.1") to the server
// itself, or, to an upstream proxy, in absolute form with `ip` for the host; the proxy's own
// headers and Connection left out, "Connection: close" added (one request to a connection, each
// judged).
std::string forwardedHead(const GuardRequest& request, const std::string& ip);
// A CONNECT for an upstream proxy to the judged address.
std::string tunnelRequest(const std::string& ip, const std::string& port);

// The addresses a "name:port:address[,address]" entry gives `host` and `port`; empty when none.
std::vector<std::string> givenAddresses(const std::vector<std::string>& entries,
                                        const std::string& host, const std::string& port);
// "host:port" (a host in brackets for IPv6) apart.
std::pair<std::string, std::string> splitHostPort(std::string_view hostPort);

}  // namespace veldorik
