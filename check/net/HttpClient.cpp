#include "net/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <stdexcept>

#include "base/Ascii.h"
#include "net/CurlShared.h"
#include "net/ResponseHead.h"
#include "net/SocketErrors.h"
#include "base/StopFlag.h"

namespace veldorik {
namespace {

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

// A failure of libcurl's multi interface itself, not of the request.
std::string describeFailure(CURLcode code, long osErrno, const std::string& errorText,
                            const HttpSettings& settings) {
    const auto says = [&](std::string_view what) {
        return errorText.find(what) != std::string::npos;
    };
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return socketErrorMessage(kHostNotFound);
        case CURLE_COULDNT_CONNECT:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            if (osErrno != 0) return socketErrorFromErrno(static_cast<int>(osErrno));
            if (code == CURLE_COULDNT_CONNECT) return socketErrorMessage(kConnectionRefused);
            return "Invalid HTTP response: " + errorText;
        case CURLE_OPERATION_TIMEDOUT:
            if (says("Operation too slow")) return "Read timed out.";
            if (says("Connection timed out") || says("Failed to connect") || says("Resolving"))
                return socketErrorMessage(kConnectionTimedOut);
            return "Request timed out after " +
                   std::to_string((settings.totalTimeout.count() + 999) / 1000) + " s.";
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return "Connection Closed Gracefully.";
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_BAD_CONTENT_ENCODING:
            return "Invalid HTTP response: " + errorText;
        default:
            break;
    }
    return errorText.empty() ? std::string(curl_easy_strerror(code)) : errorText;
}

}  // namespace

std::optional<HttpTarget> parseHttpUrl(std::string_view url) {
    std::string cleaned(url.substr(0, url.find('#')));
    std::replace(cleaned.begin(), cleaned.end(), '\\', '/');
    constexpr std::string_view scheme = "http://";
    if (!startsWithNoCase(cleaned, scheme)) return std::nullopt;
    std::string_view rest = std::string_view(cleaned).substr(scheme.size());
    const std::size_t hostEnd = std::min(rest.find('/'), rest.find('?'));
    std::string_view authority = rest.substr(0, hostEnd);
    HttpTarget target;
    if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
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

struct HttpClient::Curl {
    MultiHandle multi;  // holds the one kept connection
    EasyHandle easy;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::string endpoint;  // where the kept connection goes: host, port and proxy
    bool broken = false;   // the multi handle failed: replace it before the next request
};

struct HttpClient::Transfer {
    explicit Transfer(std::size_t maxLineLength) : head(maxLineLength) {}
    ResponseHead head;
    BodySink* sink = nullptr;
    std::size_t bodyBytes = 0;
    std::optional<std::string> failure;  // set by a callback that stopped the transfer
    std::exception_ptr thrown;           // what a callback threw, rethrown once libcurl is done
};

HttpClient::HttpClient(HttpSettings settings, StopFlag* stop)
    : m_settings(std::move(settings)), m_stop(stop) {}

// libcurl is started with the first request, not with the client: its start brings up OpenSSL,
// which the window's start-up need not wait for.
void HttpClient::openCurl() {
    initCurlOnce();
    m_curl = std::make_unique<Curl>();
    m_curl->easy.reset(curl_easy_init());
    if (!m_curl->easy || !dropConnection()) {
        m_curl.reset();
        throw std::runtime_error("libcurl cannot be initialised");
    }

    CURL* h = m_curl->easy.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_curl->errorBuffer);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_HTTP_CONTENT_DECODING, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A stop must not wait for a name lookup in progress: its resolver thread is left to end
    // on its own instead of being joined when the handle leaves the multi handle.
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(h, CURLOPT_NOPROXY, "");
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    setTimeouts(h, m_settings.connectTimeout, m_settings.totalTimeout, m_settings.readTimeout);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION,
                     +[](char* data, size_t size, size_t n, void* self) noexcept {
                         return static_cast<HttpClient*>(self)->receive(&HttpClient::onHeaderLine,
                                                                        data, size * n);
                     });
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION,
                     +[](char* data, size_t size, size_t n, void* self) noexcept {
                         return static_cast<HttpClient*>(self)->receive(&HttpClient::onBody, data,
                                                                        size * n);
                     });
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
}

bool HttpClient::dropConnection() {
    if (m_stop) m_stop->setWaker({});
    m_curl->endpoint.clear();
    m_curl->broken = true;
    m_curl->multi.reset(curl_multi_init());  // the old handle closes its connection
    if (!m_curl->multi) return false;
    // One connection, kept and reused for the next request to the same host and port.
    if (curl_multi_setopt(m_curl->multi.get(), CURLMOPT_MAXCONNECTS, 1L) != CURLM_OK) return false;
    if (m_stop) {
        CURLM* multi = m_curl->multi.get();
        // Should the wake-up fail, the transfer loop still sees the stop at its next turn.
        m_stop->setWaker([multi] { (void)curl_multi_wakeup(multi); });
    }
    m_curl->broken = false;
    return true;
}

HttpClient::~HttpClient() {
    if (m_stop) m_stop->setWaker({});
}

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
    t.bodyBytes += size;
    if (t.bodyBytes > m_settings.maxBodyBytes) {
        t.failure = "Response body longer than " + std::to_string(m_settings.maxBodyBytes) +
                    " bytes.";
        return 0;
    }
    t.sink->onBody(data, size);
    return size;
}

GetResult HttpClient::get(std::string_view url, BodySink& sink) {
    const std::optional<HttpTarget> target = parseHttpUrl(url);
    if (!target) return GetResult::failure("Unknown URL: " + std::string(url.substr(0, 200)));
    if (!validHostName(target->host)) return GetResult::failure(socketErrorMessage(kHostNotFound));
    if (!m_proxyHost.empty() && !validHostName(m_proxyHost))
        return GetResult::failure(socketErrorMessage(kHostNotFound));
    if (!m_proxyHost.empty() && (m_proxyPort < 1 || m_proxyPort > 65535))
        return GetResult::failure("Invalid proxy port " + std::to_string(m_proxyPort) + ".");
    if (m_stop && m_stop->requested()) return GetResult::failure("Stopped.");

    const std::string port = std::to_string(target->port);
    const std::string requestTarget = safeRequestTarget(
        m_proxyHost.empty() ? target->pathAndQuery
                            : "http://" + target->host + ":" + port + target->pathAndQuery);
    HeaderList headers;
    appendHeader(headers, "Host:");  // drops libcurl's own Host line, so ours can come second
    appendHeader(headers, "Content-Type: " + m_settings.contentType);
    appendHeader(headers, "Host: " + target->host);
    appendHeader(headers, "Accept: " + m_settings.accept);
    appendHeader(headers, "User-Agent: " + m_settings.userAgent);
    if (const std::string cookie = m_cookies.headerFor(target->host); !cookie.empty())
        appendHeader(headers, "Cookie: " + cookie);
    appendHeader(headers, "Proxy-Connection:");

    if (!m_curl) openCurl();
    CURL* h = m_curl->easy.get();
    const std::string connectUrl = "http://" + target->host + ":" + port + "/";
    const std::string proxy =
        m_proxyHost.empty() ? std::string() : "http://" + m_proxyHost + ":" + std::to_string(m_proxyPort);
    // Another host, port or proxy: the kept connection is closed before a new one opens.
    const std::string endpoint = connectUrl + " " + proxy;
    if (m_curl->broken || m_curl->endpoint != endpoint) {
        if ((m_curl->broken || !m_curl->endpoint.empty()) && !dropConnection())
            return GetResult::failure("HTTP client failure: libcurl cannot be initialised");
        m_curl->endpoint = endpoint;
    }
    curl_easy_setopt(h, CURLOPT_URL, connectUrl.c_str());
    curl_easy_setopt(h, CURLOPT_REQUEST_TARGET, requestTarget.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str());
    m_curl->errorBuffer[0] = '\0';

    Transfer transfer(m_settings.maxLineLength);
    transfer.sink = &sink;
    transfer.head.onHeader = [&sink](std::string_view line) { sink.onHeader(line); };
    transfer.head.onSetCookie = [this, &target](std::string_view value) {
        m_cookies.store(target->host, value);
    };
    m_transfer = &transfer;  // for the callbacks, until get() returns
    const struct Forget {
        Transfer*& slot;
        ~Forget() { slot = nullptr; }
    } forget{m_transfer};

    CURLM* multi = m_curl->multi.get();
    Attached attached(multi, h, m_curl->broken);
    if (attached.added() != CURLM_OK)
        return GetResult::failure(multiFailure("curl_multi_add_handle", attached.added()));
    const TransferEnd end = runTransfer(multi, m_stop, 1000);
    const CURLcode code = end.code;
    const bool stopped = end.stopped;
    const std::optional<std::string>& multiFailed = end.failure;
    long osErrno = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
    long connects = 0;
    curl_easy_getinfo(h, CURLINFO_NUM_CONNECTS, &connects);
    m_connectionsOpened += connects;
    const CURLMcode removed = attached.detach();
    if (transfer.thrown) std::rethrow_exception(transfer.thrown);
    if (stopped) return GetResult::failure("Stopped.");
    if (multiFailed) return GetResult::failure(*multiFailed);
    if (removed != CURLM_OK)
        return GetResult::failure(multiFailure("curl_multi_remove_handle", removed));
    if (transfer.failure) return GetResult::failure(*transfer.failure);
    // libcurl refuses a header block past its own limit (far above ours) as out of memory.
    if (code == CURLE_OUT_OF_MEMORY && !transfer.head.complete())
        return GetResult::failure("Max line length exceeded.");
    if (code != CURLE_OK)
        return GetResult::failure(describeFailure(code, osErrno, m_curl->errorBuffer, m_settings));
    if (!transfer.head.complete() || transfer.head.status() / 100 != 2)
        return GetResult::failure("Invalid HTTP response: the head ended early.");
    return GetResult::success();
}

}  // namespace veldorik
