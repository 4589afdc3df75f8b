/*
 * Settles a proxy by setting it on the HTTP client and fetching a probe page through it.
 * applyProxy then hands the client's resulting host and port to the back end.
 */
#include "run/Proxy.h"

#include "base/StopFlag.h"
#include "net/ProxyAddress.h"

namespace veldorik {

bool prepareProxy(std::string_view proxyAddress, std::string_view probeUrl, HttpGet& http,
                  const StopFlag* stop) {
    const ProxyAddress address = parseProxyAddress(proxyAddress);
    http.setProxy(address.host, address.port);
    DiscardSink drop;
    if (http.get(probeUrl, drop).ok) return true;
    // A stop can itself make the fetch fail, so this test must precede the drop below.
    if (stop && stop->requested()) return false;
    http.setProxy(std::string(), http.proxyPort());
    return false;
}

ProxyUse applyProxy(const ProxyChoice& choice, SearchBackend& backend, HttpGet& http,
                    const StopFlag* stop) {
    if (!choice.use) {
        if (!backend.keepsProxy()) backend.setProxy(std::string(), 0);
        return ProxyUse::Direct;
    }
    const bool alive = prepareProxy(choice.address, choice.probeUrl, http, stop);
    // Read back after the probe, not taken from choice: a failed probe has emptied the host but
    // kept the port.
    backend.setProxy(http.proxyHost(), http.proxyPort());
    // A probe cut short by a stop dropped nothing: the run ends anyway.
    return alive || (stop && stop->requested()) ? ProxyUse::Through : ProxyUse::Dropped;
}

ProxyTestResult testProxy(std::string_view proxyAddress, std::string_view probeUrl, HttpGet& http) {
    const ProxyAddress address = parseProxyAddress(proxyAddress);
    // Must come before setProxy, which would overwrite the client's current proxy.
    if (!address.hasColon) return ProxyTestResult::BadAddress;
    http.setProxy(address.host, address.port);
    DiscardSink drop;
    return http.get(probeUrl, drop).ok ? ProxyTestResult::Alive : ProxyTestResult::Dead;
}

}  // namespace veldorik
