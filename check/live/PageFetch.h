#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "live/BotWalls.h"
#include "live/LiveReport.h"

namespace veldorik {

class StopFlag;
struct TransferEnd;

// Where an address leads: the open Internet, or the machine itself and networks of its own
// (loopback, private, link-local, unique-local, carrier-grade NAT, unspecified, multicast),
// IPv6 forms that carry an IPv4 address (mapped, compatible, NAT64, 6to4) classed by it.
enum class AddressClass { Public, Local };
AddressClass addressClass(std::string_view ip);

inline constexpr std::size_t kMaxPageBytes = std::size_t{8} << 20;
inline constexpr int kMaxRedirects = 5;

// The User-Agent of the page fetches: the program and its version.
std::string liveUserAgent();

struct FetchSettings {
    std::string userAgent = liveUserAgent();
    std::chrono::milliseconds connectTimeout{15'000};
    std::chrono::milliseconds readTimeout{30'000};
    std::chrono::milliseconds totalTimeout{120'000};
    std::size_t maxBodyBytes = kMaxPageBytes;  // decoded
    int maxRedirects = kMaxRedirects;
    std::string caFile;  // certificates trusted instead of the system's store (tests)
    // Names resolved to given addresses ("name:port:address[,address]"), and connections to
    // one host and port made to another ("host:port:to-host:to-port"), as libcurl's resolve
    // and connect-to lists take them (tests).
    std::vector<std::string> resolve;
    std::vector<std::string> connectTo;
    // How an address the fetch connects to is classed. The rule it feeds: a page whose own
    // request was answered from a public address may not lead by redirects to a local one.
    std::function<AddressClass(std::string_view ip)> classify = addressClass;
};

// A donor page as the fetch got it.
struct FetchedPage {
    std::string url;  // the address last fetched
    long status = 0;  // its HTTP status; 0 when no answer came
    std::vector<LiveRedirect> redirects;
    std::optional<std::string> charset;      // of the Content-Type header
    std::optional<std::string> contentType;  // the Content-Type header's value
    bool noSniff = false;                    // X-Content-Type-Options: nosniff
    std::vector<std::string> robotsHeaders;  // the X-Robots-Tag headers' values
    std::optional<std::string> refresh;      // the first Refresh header's value
    std::vector<HeaderField> wallHeaders;    // the headers bot walls are told by (BotWalls.h)
    std::vector<HeaderField> headers;        // every header of the answer, names in lower case
    std::string start;                       // the address the fetch started from
    std::string body;                        // decompressed, at most maxBodyBytes
    std::string error;  // why no page came (in the cell's words); empty when an answer came
    bool stopped = false;
};

// Fetches donor pages: https first and http when that gets no HTTP answer, redirects followed
// here (up to maxRedirects, http and https only, and on a direct connection never from a public
// address to a local one), TLS verified, the body decompressed and its size capped. One thread
// uses it at a time; a StopFlag may end a fetch from another thread.
class PageFetcher {
public:
    explicit PageFetcher(FetchSettings settings = {}, const StopFlag* stop = nullptr);
    ~PageFetcher();
    PageFetcher(const PageFetcher&) = delete;
    PageFetcher& operator=(const PageFetcher&) = delete;

    // The proxy the fetches go through from now on; an empty host means direct.
    void setProxy(const std::string& host, int port);

    // `page` as the list gives it: "host/path" (or a whole http or https address).
    FetchedPage fetch(std::string_view page);
    // Goes on from the page `from` to `url` (absolute) as a refresh of it leads: one redirect
    // more of the same fetch, under its limit and its address rule.
    FetchedPage fetchOnward(const FetchedPage& from, const std::string& url);

private:
    struct Curl;
    struct Hop;

    bool fetchOnce(const std::string& url, Hop& hop);
    void makeCurl();
    bool transferDone(const TransferEnd& end, Hop& hop);
    // Follows the redirects from `url`; `last` is left holding the last request's outcome.
    void follow(std::string url, FetchedPage& page, Hop& last);
    void followOn(std::string url, FetchedPage& page);  // follow(), the last request forgotten
    // Adds a redirect to the page's, unless it is one too many or comes back to an address
    // already fetched (then false, with the page's error).
    bool addRedirect(FetchedPage& page, const LiveRedirect& redirect,
                     std::set<std::string>& seen) const;

    FetchSettings m_settings;
    const StopFlag* m_stop;
    std::unique_ptr<Curl> m_curl;
    std::string m_proxy;  // "http://host:port", or empty
};

}  // namespace veldorik
