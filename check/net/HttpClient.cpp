/*
 * Fetches pages over plain HTTP with libcurl and turns each outcome into success or a message for
 * the user. get() splits and checks the URL and proxy before libcurl is touched, then sets up the
 * handle, runs the transfer and weighs the results in a fixed order. While it runs, libcurl's
 * callbacks go through receive() to onHeaderLine() and onBody(), which find the request's state
 * through m_transfer, a pointer to an object on get()'s stack. Between requests the client keeps
 * the libcurl handle with its connection, the endpoint that connection belongs to, and the
 * cookies.
 */
#include "net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <stdexcept>

#include "base/Ascii.h"
#include "base/Text.h"
#include "net/CurlCalls.h"
#include "net/CurlShared.h"
#include "net/ResponseHead.h"
#include "net/SocketErrors.h"
#include "base/StopFlag.h"

namespace veldorik {
namespace {

// The name is pasted into the connect URL and the Host header, and for a proxy into the proxy's
// URL, so characters that would change their meaning, such as "@", "/", a space or a line break,
// are refused. An empty name is refused here too, because parseHttpUrl() lets one through.
bool validHostName(std::string_view host) {
    return !host.empty() && host.size() <= 253 &&
           std::all_of(host.begin(), host.end(), [](char c) {
               return asciiAlnum(c) || c == '.' || c == '-' || c == '_';
           });
}

// CR, LF and NUL would end or cut the request line; they go out percent-encoded instead.
std::string safeRequestTarget(std::string_view target) {
    std::string out;
    out.reserve(target.size());
    for (char c : target) {
        if (c == '\r') out.append("%0D");
        else if (c == '\n') out.append("%0A");
        else if (c == '\0') out.append("%00");
        else out.push_back(c);
    }
    return out;
}

// The words of the program's result-page client for a failed transfer.
std::string describeFailure(NetReason reason, CURLcode code, long osErrno,
                            const std::string& errorText, const HttpSettings& settings) {
    switch (reason) {
        case NetReason::HostNotFound:
            return socketErrorMessage(kHostNotFound);
        case NetReason::CannotConnect:
            // An errno of 0 means the system gave no reason, so a refused connection is reported
            // as the general case.
            if (osErrno != 0) return socketErrorFromErrno(static_cast<int>(osErrno));
            return socketErrorMessage(kConnectionRefused);
        case NetReason::BrokeOff:
            if (osErrno != 0) return socketErrorFromErrno(static_cast<int>(osErrno));
            return "Invalid HTTP response: " + errorText;
        case NetReason::ReadStalled:
            return "Read timed out.";
        case NetReason::ConnectTimedOut:
            return socketErrorMessage(kConnectionTimedOut);
        case NetReason::TimedOut:
            // Rounds up to whole seconds: 120000 ms gives 120, and 1500 ms gives 2 instead of 1.
            return "Request timed out after " +
                   std::to_string((settings.totalTimeout.count() + 999) / 1000) + " s.";
        case NetReason::ClosedEarly:
            return "Connection Closed Gracefully.";
        case NetReason::BadResponse:
            return "Invalid HTTP response: " + errorText;
        case NetReason::HeaderTooLong:
            return "Max line length exceeded.";
        case NetReason::Certificate:
        case NetReason::Tls:
        case NetReason::Other:
            break;
    }
    // The cases that broke out of the switch have no wording of their own: libcurl's detailed text
    // is used, or its general text for the code when there is none.
    return errorText.empty() ? std::string(curl_easy_strerror(code)) : errorText;
}

// The request's header lines, in their order: the host's, then the settings', then its cookies.
HeaderList requestHeaders(const HttpSettings& settings, const std::string& host,
                          const std::string& cookie) {
    HeaderList headers;
    appendHeader(headers, "Host:");  // drops libcurl's own Host line, so ours can come second
    appendHeader(headers, "Content-Type: " + settings.contentType);
    appendHeader(headers, "Host: " + host);
    appendHeader(headers, "Accept: " + settings.accept);
    appendHeader(headers, "User-Agent: " + settings.userAgent);
    if (!cookie.empty()) appendHeader(headers, "Cookie: " + cookie);
    // A name with nothing after the colon makes libcurl leave out the line that it would add for a
    // proxy.
    appendHeader(headers, "Proxy-Connection:");
    return headers;
}

}  // namespace

std::optional<HttpTarget> parseHttpUrl(std::string_view url) {
    std::string cleaned(url.substr(0, url.find('#')));
    std::replace(cleaned.begin(), cleaned.end(), '\\', '/');
    constexpr std::string_view scheme = "http://";
    if (!startsWithNoCase(cleaned, scheme)) return std::nullopt;
    std::string_view rest = std::string_view(cleaned).substr(scheme.size());
    // npos is the largest value, so the minimum is whichever delimiter comes first, or npos when
    // there is neither and the whole rest is the authority.
    const std::size_t hostEnd = std::min(rest.find('/'), rest.find('?'));
    std::string_view authority = rest.substr(0, hostEnd);
    HttpTarget target;
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        // Five digits at most keep std::stoi within int; the range check below then turns away 0
        // and 65536 to 99999.
        if (port.empty() || port.size() > 5 ||
            !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        target.port = std::stoi(std::string(port));
        if (target.port < 1 || target.port > 65535) return std::nullopt;
        authority = authority.substr(0, colon);
    }
    target.host = std::string(authority);
    target.pathAndQuery =
        hostEnd == std::string_view::npos ? "/" : std::string(rest.substr(hostEnd));
    if (target.pathAndQuery.front() == '?') target.pathAndQuery = "/" + target.pathAndQuery;
    return target;
}

// Kept behind a pointer so that the header needs nothing of libcurl; null until the first get().
struct HttpClient::Curl {
    CurlHolder holder{1};  // one connection, kept and reused for the next request there
    std::string endpoint;  // where the kept connection goes: host, port and proxy
};

// The state of one request, living on get()'s stack; the sink is borrowed from the caller.
struct HttpClient::Transfer {
    explicit Transfer(std::size_t maxLineLength) : head(maxLineLength) {}
    ResponseHead head;
    BodySink* sink = nullptr;
    std::size_t bodyBytes = 0;
    std::optional<std::string> failure;  // set by a callback that stopped the transfer
    std::exception_ptr thrown;           // what a callback threw, rethrown once libcurl is done
};

// The stop flag is not owned and may be null; otherwise it must outlive the client.
HttpClient::HttpClient(HttpSettings settings, StopFlag* stop)
    : m_settings(std::move(settings)), m_stop(stop) {}

// libcurl is started with the first request, not with the client: its start brings up OpenSSL,
// which the window's start-up need not wait for.
void HttpClient::openCurl() {
    m_curl = std::make_unique<Curl>();
    CURL* h = m_curl->holder.easy();
    // These options hold for every request on the handle; get() sets only what differs from one to
    // the next.
    curl::setOption(h, CURLOPT_PROTOCOLS_STR, "http");
    curl::setOption(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl::setOption(h, CURLOPT_FOLLOWLOCATION, 0L);
    // The sink is promised the body raw as sent, so libcurl must not unpack a compressed one.
    curl::setOption(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    // An empty list overrides the no_proxy environment variable, which could otherwise send some
    // hosts past the proxy that was set.
    curl::setOption(h, CURLOPT_NOPROXY, "");
    curl::setOption(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    setTimeouts(h, m_settings.connectTimeout, m_settings.totalTimeout);
    // The plus sign turns the lambda into a plain function pointer, the form in which libcurl
    // takes a callback.
    curl::setOption(
        h, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t n, void* self) noexcept {
            return static_cast<HttpClient*>(self)->receive(&HttpClient::onHeaderLine, data,
                                                           size * n);
        });
    // libcurl holds this address for as long as the handle lives, which is one reason the client
    // must not be copied or moved.
    curl::setOption(h, CURLOPT_HEADERDATA, this);
    curl::setOption(
        h, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* self) noexcept {
            return static_cast<HttpClient*>(self)->receive(&HttpClient::onBody, data, size * n);
        });
    curl::setOption(h, CURLOPT_WRITEDATA, this);
}

// The endpoint is forgotten before the renewal, so even if that fails no later request takes the
// old connection for its own. Needs m_curl to be set.
bool HttpClient::dropConnection() {
    m_curl->endpoint.clear();
    return m_curl->holder.renewMulti();
}

// Defined here because destroying m_curl needs the full definition of Curl, which the header only
// declares.
HttpClient::~HttpClient() = default;

// Nothing is checked or closed here: the next get() validates both values, and drops the kept
// connection because its endpoint no longer matches.
void HttpClient::setProxy(std::string host, int port) {
    m_proxyHost = std::move(host);
    m_proxyPort = port;
}

std::size_t HttpClient::receive(Receiver receiver, const char* data, std::size_t size) noexcept {
    try {
        return (this->*receiver)(data, size);
    } catch (...) {
        m_transfer->thrown = std::current_exception();
        return 0;  // aborts the transfer
    }
}

// Must return the size libcurl passed in, line break included; the length of the trimmed line
// would look like a short write and abort the transfer.
std::size_t HttpClient::onHeaderLine(const char* data, std::size_t size) {
    Transfer& t = *m_transfer;
    std::string_view line(data, size);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    switch (t.head.line(line)) {
        case ResponseHead::Step::MoreLines:
        case ResponseHead::Step::ReadBody:
            return size;
        case ResponseHead::Step::Fail:
            // No need to read the body of an answer that is a failure anyway.
            t.failure = t.head.failure();
            return 0;
    }
    return 0;
}

std::size_t HttpClient::onBody(const char* data, std::size_t size) {
    Transfer& t = *m_transfer;
    // Counted before the chunk is handed on, so the chunk that crosses the limit never reaches the
    // sink, though earlier ones have. With the default limit a body of exactly 67108864 bytes
    // passes and one more byte fails.
    t.bodyBytes += size;
    if (t.bodyBytes > m_settings.maxBodyBytes) {
        t.failure = "Response body longer than " + std::to_string(m_settings.maxBodyBytes) +
                    " bytes.";
        return 0;
    }
    t.sink->onBody(data, size);
    return size;
}

// Failures of the request come back as a GetResult, but an exception thrown in a callback, such as
// by the sink, leaves this method as it was thrown. On failure the sink may already have received
// part of the answer.
GetResult HttpClient::get(std::string_view url, BodySink& sink) {
    const std::optional<HttpTarget> target = parseHttpUrl(url);
    if (!target) return GetResult::failure("Unknown URL: " + cp1251ToUtf8(url.substr(0, 200)));
    if (!validHostName(target->host)) return GetResult::failure(socketErrorMessage(kHostNotFound));
    if (!m_proxyHost.empty() && !validHostName(m_proxyHost))
        return GetResult::failure(socketErrorMessage(kHostNotFound));
    if (!m_proxyHost.empty() && (m_proxyPort < 1 || m_proxyPort > 65535))
        return GetResult::failure("Invalid proxy port " + std::to_string(m_proxyPort) + ".");
    // Asked before libcurl is started, so a stop already requested opens no connection.
    if (m_stop && m_stop->requested()) return GetResult::failure("Stopped.");

    const std::string port = std::to_string(target->port);
    const std::string requestTarget = safeRequestTarget(
        m_proxyHost.empty() ? target->pathAndQuery
                            : "http://" + target->host + ":" + port + target->pathAndQuery);
    // libcurl keeps a pointer to this list without copying it, so it must live until the transfer
    // ends. The cookies are read now; those this answer sets can go out with a later request at
    // the earliest.
    const HeaderList headers =
        requestHeaders(m_settings, target->host, m_cookies.headerFor(target->host));

    if (!m_curl) openCurl();
    CurlHolder& curl = m_curl->holder;
    CURL* h = curl.easy();
    // Only says where to connect. The path goes separately as the request target, since libcurl
    // would tidy one in the URL, for example "/a/../b" to "/b".
    const std::string connectUrl = "http://" + target->host + ":" + port + "/";
    const std::string proxy =
        m_proxyHost.empty() ? std::string() : "http://" + m_proxyHost + ":" + std::to_string(m_proxyPort);
    // Another host, port or proxy: the kept connection is closed before a new one opens.
    const std::string endpoint = connectUrl + " " + proxy;
    // A first request finds an empty endpoint and just records its own; a matching one reuses the
    // connection; a different one, or a broken holder, has to renew first.
    if (curl.broken() || m_curl->endpoint != endpoint) {
        if ((curl.broken() || !m_curl->endpoint.empty()) && !dropConnection())
            return GetResult::failure("HTTP client failure: libcurl cannot be initialised");
        m_curl->endpoint = endpoint;
    }
    curl::setOption(h, CURLOPT_URL, connectUrl.c_str());
    curl::setOption(h, CURLOPT_REQUEST_TARGET, requestTarget.c_str());
    curl::setOption(h, CURLOPT_HTTPHEADER, headers.get());
    // An empty string means no proxy at all, so proxy environment variables are ignored as well.
    curl::setOption(h, CURLOPT_PROXY, proxy.c_str());
    curl.clearError();

    Transfer transfer(m_settings.maxLineLength);
    transfer.sink = &sink;
    transfer.head.onHeader = [&sink](std::string_view line) { sink.onHeader(line); };
    transfer.head.onSetCookie = [this, &target](std::string_view value) {
        m_cookies.store(target->host, value);
    };
    m_transfer = &transfer;  // for the callbacks, until get() returns
    // Clears m_transfer on every way out, exceptions included, so that it never points to a dead
    // Transfer. "attached" is declared later and is therefore destroyed first, while the Transfer
    // still exists.
    const struct Forget {
        Transfer*& slot;
        ~Forget() { slot = nullptr; }
    } forget{m_transfer};

    Attached attached(curl);
    if (attached.added() != CURLM_OK)
        return GetResult::failure(multiFailure("curl_multi_add_handle", attached.added()));
    const TransferEnd end = curl.run(m_stop, m_settings.readTimeout);
    long osErrno = 0;
    curl::getInfo(h, CURLINFO_OS_ERRNO, &osErrno);
    long connects = 0;
    // Counts the connections newly made for this transfer: 0 when the kept one was reused.
    curl::getInfo(h, CURLINFO_NUM_CONNECTS, &connects);
    m_connectionsOpened += connects;
    const CURLMcode removed = attached.detach();
    // The order of these checks matters. A callback that gives up makes libcurl report a write
    // error, so the callback's own reason has to be looked at before end.code: for a 404 the user
    // gets the status line, not libcurl's complaint.
    if (transfer.thrown) std::rethrow_exception(transfer.thrown);
    if (end.stopped) return GetResult::failure("Stopped.");
    if (end.failure) return GetResult::failure(*end.failure);
    if (removed != CURLM_OK)
        return GetResult::failure(multiFailure("curl_multi_remove_handle", removed));
    if (transfer.failure) return GetResult::failure(*transfer.failure);
    if (end.stalled || end.code != CURLE_OK) {
        // libcurl may quote what the server sent.
        const std::string errorText = printable(curl.errorText());
        const NetReason reason = end.stalled ? NetReason::ReadStalled
                                             : classifyCurl(end.code, errorText,
                                                            transfer.head.complete());
        return GetResult::failure(describeFailure(reason, end.code, osErrno, errorText, m_settings));
    }
    // libcurl can end without an error although no final 2xx head was seen; that must not count as
    // success.
    if (!transfer.head.complete() || transfer.head.status() / 100 != 2)
        return GetResult::failure("Invalid HTTP response: the head ended early.");
    return GetResult::success();
}

}  // namespace veldorik
