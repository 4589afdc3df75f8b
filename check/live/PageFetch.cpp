/*
 * Fetches a donor page through libcurl, walking the redirects itself so that each hop can be
 * checked and recorded. fetch settles the scheme and passes the address to follow, which calls
 * fetchOnce for every hop: the libcurl callbacks fill a fresh Hop, and transferDone turns the way
 * the transfer ended into success or an error text. One Curl object carries the handle and the
 * page's address rule from hop to hop: once a public address has answered, a later connection to a
 * local one is refused. fetch resets that rule, while followOn goes on under the one left by the
 * last request.
 */
#include "live/PageFetch.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <exception>
#include <set>

#include "VeldorikVersion.h"
#include "base/Ascii.h"
#include "base/HostName.h"
#include "base/StopFlag.h"
#include "base/Text.h"
#include "live/Charset.h"
#include "live/Url.h"
#include "live/Words.h"
#include "net/CurlCalls.h"
#include "net/CurlShared.h"

namespace veldorik {
namespace {

bool inV4(const std::array<unsigned char, 4>& a, unsigned char first, unsigned char second,
          int prefix) {
    // Widened to unsigned first: as an int, a leading byte of 128 or more would be shifted into
    // the sign bit.
    const unsigned value =
        (unsigned{a[0]} << 24) | (unsigned{a[1]} << 16) | (unsigned{a[2]} << 8) | a[3];
    const unsigned net = (unsigned{first} << 24) | (unsigned{second} << 16);
    // Prefix 0 is handled apart because shifting a 32-bit value by 32 is undefined.
    const unsigned mask = prefix == 0 ? 0 : ~0u << (32 - prefix);
    return (value & mask) == (net & mask);
}

AddressClass v4Class(const std::array<unsigned char, 4>& a) {
    const bool local = inV4(a, 0, 0, 8) || inV4(a, 10, 0, 8) || inV4(a, 127, 0, 8) ||
                       inV4(a, 169, 254, 16) || inV4(a, 172, 16, 12) || inV4(a, 192, 168, 16) ||
                       inV4(a, 100, 64, 10) || a[0] >= 224;
    return local ? AddressClass::Local : AddressClass::Public;
}

// The cell's words for a transfer that ended without an HTTP answer.
std::string failureText(NetReason reason, const std::string& curlText) {
    switch (reason) {
        case NetReason::HostNotFound:
            return "сервер не найден";
        case NetReason::CannotConnect:
            return "соединение не установлено";
        case NetReason::TimedOut:
        case NetReason::ConnectTimedOut:
        case NetReason::ReadStalled:
            return "нет ответа вовремя";
        case NetReason::BrokeOff:
        case NetReason::ClosedEarly:
            return "соединение оборвалось";
        case NetReason::HeaderTooLong:
            return "слишком длинный заголовок ответа";
        case NetReason::Certificate:
            return "сертификат сайта не прошёл проверку";
        case NetReason::Tls:
            return "защищённое соединение не установлено";
        case NetReason::BadResponse:
            return "ответ не по протоколу HTTP";
        case NetReason::Other:
            break;
    }
    // Reached for Other; libcurl's own words are shown here, while the reasons above have fixed
    // texts.
    return "ошибка сети: " + curlText;
}

// The address as libcurl is handed it: the host in its ASCII form (whatever the locale's
// character set), and bytes a request line cannot carry (spaces, controls, anything past ASCII)
// in the path and query percent-encoded.
std::string requestable(std::string_view given) {
    // Kept in a named string because url and the pieces cut from it are views into it.
    const std::string ascii = urlWithAsciiHost(given);
    const std::string_view url = ascii;
    const std::size_t scheme = url.find("://");
    const std::size_t pathAt = scheme == std::string_view::npos
                                   ? 0
                                   : std::min(url.find_first_of("/?", scheme + 3), url.size());
    return std::string(url.substr(0, pathAt)) +
           percentEncodeWhere(url.substr(pathAt),
                              [](unsigned char b) { return b <= 0x20 || b >= 0x7F; });
}

// Exact either way, so a limit is not shown rounded: 2097152 gives "2 МБ", 2000000 gives "2000000
// байт".
std::string sizeText(std::size_t bytes) {
    return bytes % (1u << 20) == 0 ? std::to_string(bytes >> 20) + " МБ"
                                   : std::to_string(bytes) + " байт";
}

}  // namespace

// Looks inside the IPv6 forms that carry an IPv4 address, so that a local IPv4 host stays Local
// however it is written. Text that is no address at all, an empty string included, is Local too.
AddressClass addressClass(std::string_view ip) {
    const std::string text(ip);
    std::array<unsigned char, 16> raw{};
    if (inet_pton(AF_INET, text.c_str(), raw.data()) == 1)
        return v4Class({raw[0], raw[1], raw[2], raw[3]});
    if (inet_pton(AF_INET6, text.c_str(), raw.data()) != 1) return AddressClass::Local;
    const auto zeros = [&](int from, int to) {
        return std::all_of(raw.begin() + from, raw.begin() + to,
                           [](unsigned char b) { return b == 0; });
    };
    const auto embedded = [&](int at) {
        return v4Class({raw[at], raw[at + 1], raw[at + 2], raw[at + 3]});
    };
    if (zeros(0, 10) && raw[10] == 0xFF && raw[11] == 0xFF) return embedded(12);  // ::ffff:a.b.c.d
    if (zeros(0, 12)) return embedded(12);  // ::a.b.c.d, and :: and ::1 as 0.0.0.0/8
    if (raw[0] == 0x00 && raw[1] == 0x64 && raw[2] == 0xFF && raw[3] == 0x9B && zeros(4, 12))
        return embedded(12);                                   // NAT64 64:ff9b::/96
    if (raw[0] == 0x20 && raw[1] == 0x02) return embedded(2);  // 6to4 2002::/16
    if ((raw[0] & 0xFE) == 0xFC) return AddressClass::Local;   // unique local fc00::/7
    // The mask keeps the top two bits of the second byte, so fe80 to febf match.
    if (raw[0] == 0xFE && (raw[1] & 0xC0) == 0x80) return AddressClass::Local;  // fe80::/10
    if (raw[0] == 0xFF) return AddressClass::Local;                             // multicast
    return AddressClass::Public;
}

std::string liveUserAgent() {
    return std::string("Mozilla/5.0 (compatible; Veldorik/") + kVersion + "; link check)";
}

// One request of a fetch: what came back, and what the callbacks decided.
struct PageFetcher::Hop {
    long status = 0;
    std::optional<std::string> location;
    std::optional<std::string> contentType;
    std::optional<std::string> sniffing;  // the first X-Content-Type-Options
    std::vector<std::string> robots;
    std::optional<std::string> refresh;
    std::vector<HeaderField> walls;
    std::vector<HeaderField> headers;
    std::string body;
    std::size_t maxBody = 0;
    bool tooLarge = false;
    // What a callback caught: an exception must not pass through libcurl's C code, so fetchOnce
    // throws it again after the transfer.
    std::exception_ptr thrown;
    bool headComplete = false;
    std::string error;                    // no answer (or no whole one) came: why
    NetReason reason = NetReason::Other;  // of the error, when libcurl gave one
    long osErrno = 0;
    bool stopped = false;

    // Room made at once for the body its Content-Length announces (as sent: what a coding
    // unpacks may be more), within the cap: the page is not copied again as it grows.
    void expectBody(const std::string& length) {
        std::size_t bytes = 0;
        const char* const last = length.data() + length.size();
        const auto [end, error] = std::from_chars(length.data(), last, bytes);
        // A value that is not wholly a number, or overflows, reserves nothing. The cap keeps an
        // announced length from claiming memory the body may not use: 5000000000 with a maxBody of
        // 2000000 reserves 2000000.
        if (error == std::errc() && end == last) body.reserve(std::min(bytes, maxBody));
    }
};

// The callbacks get this object as their user pointer, so it must stay at one address while the
// handle lives. The two lists are kept here because libcurl holds on to a list without copying it.
struct PageFetcher::Curl {
    CurlHolder holder;
    HeaderList resolve;
    HeaderList connectTo;
    // The address rule of one page's fetch: the class of the address that gave the HTTP answer
    // to the page's own request (not of a socket that failed before it), and whether a later
    // connection was refused by it. Only the answer sets it, so a name with one address that
    // refuses and another that answers cannot make the rule.
    std::function<AddressClass(std::string_view)> classify;
    // Off while a proxy is set: the sockets then go to the proxy, whose address says nothing about
    // the page's host.
    bool checkAddresses = true;
    std::optional<AddressClass> rule;
    bool refused = false;
    // The request under way. header and body write through it without a null check, so fetchOnce
    // must set it before a transfer starts.
    Hop* hop = nullptr;

    static curl_socket_t open(void* self, curlsocktype, curl_sockaddr* address) noexcept {
        auto& c = *static_cast<Curl*>(self);
        if (c.checkAddresses && c.rule == AddressClass::Public) {
            char ip[INET6_ADDRSTRLEN] = "";
            if (address->family == AF_INET)
                inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(&address->addr)->sin_addr, ip,
                          sizeof ip);
            else if (address->family == AF_INET6)
                inet_ntop(AF_INET6, &reinterpret_cast<sockaddr_in6*>(&address->addr)->sin6_addr, ip,
                          sizeof ip);
            if (c.classOf(ip) != AddressClass::Public) {
                c.refused = true;
                return CURL_SOCKET_BAD;
            }
        }
        // SOCK_CLOEXEC keeps the descriptor from programs this process may start.
        return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    }

    AddressClass classOf(const char* ip) const noexcept {
        try {
            return classify(ip);
        } catch (...) {
            // The caller open is noexcept, so letting the exception out would end the process; as
            // Local, the connection is refused.
            return AddressClass::Local;
        }
    }

    // libcurl passes one header line at a time, not ended by a null byte. Any return value but the
    // byte count aborts the transfer.
    static std::size_t header(char* data, std::size_t size, std::size_t n, void* self) noexcept {
        Hop& hop = *static_cast<Curl*>(self)->hop;
        const std::size_t bytes = size * n;
        try {
            std::string_view line(data, bytes);
            while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
                line.remove_suffix(1);
            if (line.empty()) {
                hop.headComplete = true;
                return bytes;
            }
            // A proxy's answer to CONNECT comes through here too. Whatever an earlier answer
            // brought is dropped, so its fields cannot mix with those of the final one.
            if (line.rfind("HTTP/", 0) == 0) {  // a new answer (after an interim 1xx one)
                hop.headComplete = false;
                hop.location.reset();
                hop.contentType.reset();
                hop.sniffing.reset();
                hop.robots.clear();
                hop.refresh.reset();
                hop.walls.clear();
                hop.headers.clear();
                return bytes;
            }
            const std::size_t colon = line.find(':');
            if (colon == std::string_view::npos) return bytes;
            const std::string name = lowerAscii(line.substr(0, colon));
            const std::string value = collapseSpaces(serverTextToUtf8(line.substr(colon + 1)));
            // Every field is kept here, repeats included. Below, a repeated Location or
            // Content-Type replaces the earlier one, X-Robots-Tag and wall headers add up, and for
            // X-Content-Type-Options and Refresh the first one stands.
            hop.headers.emplace_back(name, value);
            if (name == "location")
                hop.location = value;
            else if (name == "content-type")
                hop.contentType = value;
            else if (name == "x-robots-tag")
                hop.robots.push_back(value);
            else if (name == "x-content-type-options" && !hop.sniffing)
                hop.sniffing = value;
            else if (name == "refresh" && !hop.refresh)
                hop.refresh = value;
            else if (isWallHeader(name))
                hop.walls.emplace_back(name, value);
            else if (name == "content-length")
                hop.expectBody(value);
        } catch (...) {
            hop.thrown = std::current_exception();
            return 0;
        }
        return bytes;
    }

    static std::size_t body(char* data, std::size_t size, std::size_t n, void* self) noexcept {
        Hop& hop = *static_cast<Curl*>(self)->hop;
        const std::size_t bytes = size * n;
        // libcurl has undone the content coding by now, so the cap counts unpacked bytes and a
        // small compressed answer cannot grow past it. A body of exactly maxBody still passes.
        if (hop.body.size() + bytes > hop.maxBody) {
            hop.tooLarge = true;
            return 0;
        }
        try {
            hop.body.append(data, bytes);
        } catch (...) {
            hop.thrown = std::current_exception();
            return 0;
        }
        return bytes;
    }
};

// The stop flag may be null; it is kept as a pointer, so it must outlive the fetcher.
PageFetcher::PageFetcher(FetchSettings settings, const StopFlag* stop)
    : m_settings(std::move(settings)), m_stop(stop) {}

// Defined here, where Curl is a complete type, as deleting it requires.
PageFetcher::~PageFetcher() = default;

// An empty host takes the proxy away. The change holds from the next request on, since fetchOnce
// hands the proxy over each time, and it also switches the address check on or off.
void PageFetcher::setProxy(const std::string& host, int port) {
    m_proxy = host.empty() ? std::string()
                           : urlWithAsciiHost("http://" + host + ":" + std::to_string(port));
}

// The one connection of this fetcher, set up at its first request.
void PageFetcher::makeCurl() {
    // What is set here stays on the handle for all its requests; the address, the proxy and the
    // resolve list are set again by fetchOnce.
    m_curl = std::make_unique<Curl>();
    m_curl->classify = m_settings.classify;
    CURL* h = m_curl->holder.easy();
    curl::setOption(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Left to libcurl, the redirects would bypass follow, which records them, limits them and
    // checks their scheme.
    curl::setOption(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl::setOption(h, CURLOPT_ACCEPT_ENCODING, "");  // every coding libcurl can decode
    curl::setOption(h, CURLOPT_USERAGENT, m_settings.userAgent.c_str());
    // With an empty list no host bypasses the proxy, whatever no_proxy in the environment says.
    curl::setOption(h, CURLOPT_NOPROXY, "");
    curl::setOption(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl::setOption(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_settings.caFile.empty()) curl::setOption(h, CURLOPT_CAINFO, m_settings.caFile.c_str());
    setTimeouts(h, m_settings.connectTimeout, m_settings.totalTimeout);
    curl::setOption(h, CURLOPT_OPENSOCKETFUNCTION, &Curl::open);
    curl::setOption(h, CURLOPT_OPENSOCKETDATA, m_curl.get());
    curl::setOption(h, CURLOPT_HEADERFUNCTION, &Curl::header);
    curl::setOption(h, CURLOPT_HEADERDATA, m_curl.get());
    curl::setOption(h, CURLOPT_WRITEFUNCTION, &Curl::body);
    curl::setOption(h, CURLOPT_WRITEDATA, m_curl.get());
    for (const std::string& line : m_settings.resolve) appendHeader(m_curl->resolve, line);
    for (const std::string& line : m_settings.connectTo) appendHeader(m_curl->connectTo, line);
    if (m_curl->connectTo) curl::setOption(h, CURLOPT_CONNECT_TO, m_curl->connectTo.get());
}

// Runs one request into hop, which must come in fresh because header and body add to what is
// there. Returns false with hop.error set when no whole answer came.
bool PageFetcher::fetchOnce(const std::string& url, Hop& hop) {
    if (!m_curl) makeCurl();
    CurlHolder& curl = m_curl->holder;
    if (!curl.ready()) {
        hop.error = "ошибка сети: libcurl не запускается";
        return false;
    }
    CURL* h = curl.easy();
    const std::string target = requestable(url);
    curl::setOption(h, CURLOPT_URL, target.c_str());
    // An empty string turns proxies off, including those the environment names; with the option
    // unset libcurl would take those up.
    curl::setOption(h, CURLOPT_PROXY, m_proxy.c_str());
    // libcurl takes the resolve list into the DNS cache once, and each page's fetch starts one
    // afresh: the list is handed over again for every request.
    if (m_curl->resolve) curl::setOption(h, CURLOPT_RESOLVE, m_curl->resolve.get());
    m_curl->checkAddresses = m_proxy.empty();
    curl.clearError();
    hop.maxBody = m_settings.maxBodyBytes;
    m_curl->hop = &hop;
    // The hop belongs to the caller, so the pointer to it is cleared on every way out, exceptions
    // included. Declared before attached, it is destroyed after it.
    const struct Forget {
        Hop*& slot;
        ~Forget() { slot = nullptr; }
    } forget{m_curl->hop};

    Attached attached(curl);
    if (attached.added() != CURLM_OK) {
        hop.error = multiFailure("curl_multi_add_handle", attached.added());
        return false;
    }
    const TransferEnd end = curl.run(m_stop, m_settings.readTimeout);
    curl::getInfo(h, CURLINFO_RESPONSE_CODE, &hop.status);
    curl::getInfo(h, CURLINFO_OS_ERRNO, &hop.osErrno);
    if (m_curl->checkAddresses && !m_curl->rule && hop.status != 0) {
        // Only the page's own request makes the rule; an answer whose address libcurl cannot
        // tell is held to the stricter one.
        char* answered = nullptr;
        const bool known =
            curl::getInfo(h, CURLINFO_PRIMARY_IP, &answered) == CURLE_OK && answered && *answered;
        // Public is the stricter rule because it bars later connections to local addresses; Local
        // bars none.
        m_curl->rule = known ? m_curl->classOf(answered) : AddressClass::Public;
    }
    (void)attached.detach();
    if (hop.thrown) std::rethrow_exception(hop.thrown);
    return transferDone(end, hop);
}

// Whether a transfer ended with an answer to read; the hop's failure otherwise.
bool PageFetcher::transferDone(const TransferEnd& end, Hop& hop) {
    CurlHolder& curl = m_curl->holder;
    if (end.stopped) {
        hop.stopped = true;
        hop.error = "остановлено";
        return false;
    }
    if (end.failure) {
        hop.error = *end.failure;
        return false;
    }
    // The causes a callback noted are checked before end.code, since libcurl reports them as a
    // mere write or connection error. The status is kept here, so fetch sees that the server
    // answered and does not try http.
    if (hop.tooLarge) {
        hop.error = "страница больше " + sizeText(m_settings.maxBodyBytes);
        return false;
    }
    if (m_curl->refused) {
        hop.status = 0;
        hop.error = "перенаправление с публичного адреса на локальный отклонено";
        return false;
    }
    if (end.stalled || end.code != CURLE_OK) {
        const std::string errorText = printable(curl.errorText());
        const NetReason reason = end.stalled ? NetReason::ReadStalled
                                             : classifyCurl(end.code, errorText, hop.headComplete);
        hop.reason = reason;
        hop.error =
            failureText(reason, errorText.empty() ? curl_easy_strerror(end.code) : errorText);
        // Cleared even when a status line had come, so that a page cut off halfway does not pass
        // for an answered one; fetch also needs the 0 to try http.
        hop.status = 0;
        return false;
    }
    return true;
}

// Requests url and then each redirect's target until a final answer or an error; the outcome is in
// page. hop is left describing the last request, which fetch reads for the failure's reason.
void PageFetcher::follow(std::string url, FetchedPage& page, Hop& hop) {
    if (page.start.empty()) page.start = url;
    // A page taken further by followOn brings its start and earlier redirects along, so a loop
    // back to any of them is noticed.
    std::set<std::string> seen = {page.start, url};
    for (const LiveRedirect& r : page.redirects) seen.insert(r.url);
    for (;;) {
        page.url = url;
        hop = Hop();
        const bool answered = fetchOnce(url, hop);
        page.status = hop.status;
        page.stopped = hop.stopped;
        if (!answered) {
            page.error = hop.error;
            return;
        }
        const bool redirect = hop.status == 301 || hop.status == 302 || hop.status == 303 ||
                              hop.status == 307 || hop.status == 308;
        // Other 3xx answers, such as 300 or 304, and a redirect without a Location are taken as
        // the page itself.
        if (!redirect || !hop.location) {
            page.charset = hop.contentType ? charsetParameter(*hop.contentType) : std::nullopt;
            page.contentType = std::move(hop.contentType);
            // Only the first value of the first such header counts: "nosniff, x" sets noSniff, "x,
            // nosniff" does not.
            const std::string sniffing = hop.sniffing.value_or("");
            page.noSniff =
                lowerAscii(collapseSpaces(sniffing.substr(0, sniffing.find(',')))) == "nosniff";
            page.robotsHeaders = std::move(hop.robots);
            page.refresh = std::move(hop.refresh);
            page.wallHeaders = std::move(hop.walls);
            page.headers = std::move(hop.headers);
            page.body = std::move(hop.body);
            return;
        }
        const std::string scheme = urlScheme(*hop.location);
        // An empty scheme means a relative Location, which is resolved below. The check comes
        // first so that the error can name the scheme.
        if (!scheme.empty() && scheme != "http" && scheme != "https") {
            page.error = "перенаправление на адрес " + scheme + ": отклонено";
            return;
        }
        const std::optional<WebUrl> next = resolveUrl(url, *hop.location);
        if (!next) {
            page.error = "перенаправление на неверный адрес";
            return;
        }
        if (!addRedirect(page, {hop.status, next->text}, seen)) return;
        url = next->text;
    }
}

// Goes on from a page already fetched, keeping its start and redirects, so the redirect limit
// covers the whole chain. An error already in page is not cleared.
void PageFetcher::followOn(std::string url, FetchedPage& page) {
    Hop last;
    follow(std::move(url), page, last);
}

// Records a redirect, or returns false with page.error set. With a limit of 5, five are recorded
// and the sixth is an error. The one that closes a loop is recorded before it is refused, so for A
// to B to A the list shows both steps.
bool PageFetcher::addRedirect(FetchedPage& page, const LiveRedirect& redirect,
                              std::set<std::string>& seen) const {
    if (static_cast<int>(page.redirects.size()) >= m_settings.maxRedirects) {
        page.error = "больше " + std::to_string(m_settings.maxRedirects) + " перенаправлений";
        return false;
    }
    page.redirects.push_back(redirect);
    if (!seen.insert(redirect.url).second) {
        page.error = "перенаправления по кругу";
        return false;
    }
    return true;
}

// An address without a scheme is tried over https first, then over http if https gave no answer at
// all. Failures are told in the returned page's error; an exception caught in a callback passes
// through.
FetchedPage PageFetcher::fetch(std::string_view page) {
    // Connections are not kept from one page to the next: the address rule starts afresh with
    // each page's first connection.
    if (m_curl && !m_curl->holder.renewMulti()) m_curl.reset();
    if (m_curl) {
        m_curl->rule.reset();
        m_curl->refused = false;
    }
    FetchedPage fetched;
    if (m_stop && m_stop->requested()) {
        fetched.stopped = true;
        fetched.error = "остановлено";
        return fetched;
    }
    const std::string address = collapseSpaces(page);
    Hop last;
    // A scheme the user wrote is kept: a failing https address is not tried again over http.
    if (urlScheme(address) == "http" || urlScheme(address) == "https") {
        follow(address, fetched, last);
        return fetched;
    }
    follow("https://" + address, fetched, last);
    // A page over the size limit keeps its status and a redirected one its redirects, so neither
    // is asked for again over http.
    const bool noAnswer = fetched.status == 0 && !fetched.stopped && fetched.redirects.empty() &&
                          !(m_curl && m_curl->refused);
    if (!fetched.error.empty() && noAnswer) {
        // A server that is there with a certificate that fails, and no page over http either:
        // both are said, since the certificate is the likelier thing to mend.
        const bool badCertificate = last.reason == NetReason::Certificate;
        // follow neither clears an old error nor replaces start, so without a new page the https
        // failure would outlive a good http answer. The rule is reset too, since an https answer
        // that broke off may have made one.
        fetched = FetchedPage();
        if (m_curl) m_curl->rule.reset();
        follow("http://" + address, fetched, last);
        if (badCertificate && fetched.status == 0 && !fetched.stopped && !fetched.error.empty())
            fetched.error = "https: сертификат не прошёл проверку; http: " +
                            (last.osErrno == ECONNREFUSED ? std::string("соединение отклонено")
                                                          : fetched.error);
    }
    return fetched;
}

}  // namespace veldorik
