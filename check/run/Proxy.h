#pragma once

#include <string>
#include <string_view>

#include "net/Http.h"
#include "search/SearchBackend.h"

namespace veldorik {

class StopFlag;

// The page fetched to find out whether a proxy works: a plain-HTTP page that answers 2xx
// without a redirect.
inline constexpr std::string_view kProbeUrl = "http://example.com/";

// What the user asked of the proxy: the use-proxy box and its "host:port".
struct ProxyChoice {
    bool use = false;
    std::string address;
    std::string probeUrl = std::string(kProbeUrl);
};

enum class ProxyUse {
    Direct,   // none asked for: the requests go direct (or, for a back end that keeps its
              // proxy, through whatever proxy it was given before)
    Through,  // asked for and alive: every request goes through it
    Dropped,  // asked for, failed the probe: the requests go direct
};

// The one place a run or a settings check decides its proxy. A ticked box: the proxy is set on
// the HTTP client and probed through it; a proxy that fails is dropped, and the back end gets
// what the client then has. An unticked box: a back end that keeps its proxy keeps it (the
// result pages), any other goes direct.
ProxyUse applyProxy(const ProxyChoice& choice, SearchBackend& backend, HttpGet& http,
                    const StopFlag* stop);

// Sets the proxy from "host:port" (an address without a colon gives an empty host, so
// everything goes direct) and probes it; a proxy that fails the probe is dropped (host
// emptied). Returns whether the proxy answered. A probe cut short by `stop` proved nothing:
// the proxy then stays set.
bool prepareProxy(std::string_view proxyAddress, std::string_view probeUrl, HttpGet& http,
                  const StopFlag* stop = nullptr);

enum class ProxyTestResult { BadAddress, Alive, Dead };

// The proxy test button: a malformed address touches nothing; otherwise the proxy is set and
// stays set whatever the probe says.
ProxyTestResult testProxy(std::string_view proxyAddress, std::string_view probeUrl, HttpGet& http);

}  // namespace veldorik
