/*
 * Sends HTTP requests one at a time through a kept libcurl handle and turns each outcome into an
 * ApiResponse. Options that hold for every request are set in the constructor, while send sets the
 * URL, headers, proxy, method and callback targets anew. During a transfer the callbacks fill a
 * Transfer on send's stack. Afterwards send checks the ways it can fail in a fixed order, and only
 * a transfer that passes them all gets ok and a body.
 */
#include "net/ApiClient.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <stdexcept>
#include <string_view>

#include "base/Ascii.h"
#include "net/CurlCalls.h"
#include "base/HostName.h"
#include "base/ErrorText.h"
#include "net/CurlShared.h"
#include "net/SocketErrors.h"
#include "base/StopFlag.h"

namespace veldorik {

namespace {

struct Transfer {
    std::size_t maxBody = 0;
    std::string body;
    std::optional<long> retryAfter;
    std::string requestId;
    std::optional<Message> failure;  // set by a callback that ended the transfer
    bool headComplete = false;       // the last header line was the empty one
};

// libcurl passes one header line at a time, not null-terminated. Returning anything but the length
// received makes it end the transfer.
std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    try {
        std::string_view line(data, size * n);
        // Set anew on every line: when another head follows, such as the final one after a 1xx
        // answer, this goes back to false until that head ends.
        t->headComplete = line == "\r\n" || line == "\n";
        constexpr std::string_view name = "retry-after:";
        if (line.size() > name.size() && startsWithNoCase(line, name)) {
            line.remove_prefix(name.size());
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
            long seconds = 0;
            // Parsing stops at the first non-digit, so "120\r\n" gives 120. A date such as "Wed,
            // 21 Oct" or a number too big for long is an error and leaves retryAfter unchanged;
            // "-5" parses but fails the sign check.
            const auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), seconds);
            if (ec == std::errc() && end != line.data() && seconds >= 0) t->retryAfter = seconds;
        }
        // The service's id of the request, for its support to find it.
        constexpr std::string_view idName = "x-request-id:";
        if (line.size() > idName.size() && startsWithNoCase(line, idName)) {
            line.remove_prefix(idName.size());
            const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
            while (!line.empty() && blank(line.front())) line.remove_prefix(1);
            while (!line.empty() && blank(line.back())) line.remove_suffix(1);
            t->requestId.assign(line.substr(0, 200));
        }
        return size * n;
    } catch (...) {
        // An exception must not pass through libcurl's C code. No failure is recorded here, so
        // send reports the write error libcurl then returns as a general network failure.
        return 0;
    }
}

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    try {
        // Checked before appending, so the body never grows past the limit: with maxBody 8388608,
        // exactly that many bytes pass and one more ends the transfer. The bytes counted are those
        // after decompression.
        if (t->body.size() + size * n > t->maxBody) {
            t->failure = Message{Message::Id::AnswerTooLong, {std::to_string(t->maxBody)}};
            return 0;
        }
        t->body.append(data, size * n);
        return size * n;
    } catch (...) {
        t->failure = Message{Message::Id::OutOfMemory};
        return 0;
    }
}

// Why a connection could not be made, in Russian (a refusal when the system said nothing).
std::string russianSocketError(int osErrno) {
    switch (osErrno) {
        case ENETUNREACH:
        case ENETDOWN: return "сеть недоступна";
        case EHOSTUNREACH:
        case EHOSTDOWN: return "нет пути к серверу";
        case ETIMEDOUT: return "время ожидания истекло";
        case ECONNREFUSED:
        // Zero is grouped with a refusal to match describe, which falls back to kConnectionRefused
        // when there is no errno.
        case 0: return "соединение отклонено";
        default: return systemErrorText(osErrno);
    }
}

// `text`: libcurl's words, or the read time-out's.
Message describe(NetReason reason, long osErrno, const std::string& text) {
    using Id = Message::Id;
    switch (reason) {
        case NetReason::Certificate:
            return {Id::CertificateUnverified, {text}};
        case NetReason::Tls:
            return {Id::SecureConnectionFailed, {text}};
        case NetReason::HostNotFound:
            return {Id::ServiceHostNotFound,
                    {socketErrorMessage(kHostNotFound) + " (" + text + ")"}};
        case NetReason::CannotConnect:
            // Two arguments: the socket error with libcurl's text in brackets, then the Russian
            // wording of the same errno.
            return {Id::ServiceUnreachable,
                    {(osErrno ? socketErrorFromErrno(static_cast<int>(osErrno))
                              : socketErrorMessage(kConnectionRefused)) +
                         " (" + text + ")",
                     russianSocketError(static_cast<int>(osErrno))}};
        case NetReason::TimedOut:
        case NetReason::ConnectTimedOut:
        case NetReason::ReadStalled:
            return {Id::NoAnswerInTime, {text}};
        case NetReason::ClosedEarly:
        case NetReason::BrokeOff:
            return {Id::ConnectionBroke, {text}};
        case NetReason::HeaderTooLong:
            return {Id::HeaderTooLong};
        case NetReason::BadResponse:
        case NetReason::Other:
            break;
    }
    return {Id::NetworkFailure, {text}};
}

// "30 s", or "300 ms" for a time-out under a second or not in whole seconds.
std::string duration(std::chrono::milliseconds ms) {
    // 30000 gives "30 s", but 1500 gives "1500 ms", so no fraction is lost.
    if (ms.count() % 1000 == 0) return std::to_string(ms.count() / 1000) + " s";
    return std::to_string(ms.count()) + " ms";
}

}  // namespace

// These options stay on the easy handle from one request to the next. The stop flag is not owned
// and must outlive the client.
ApiClient::ApiClient(ApiClientSettings settings, const StopFlag* stop)
    : m_settings(std::move(settings)), m_stop(stop), m_curl(std::make_unique<CurlHolder>()) {
    CURL* h = m_curl->easy();
    curl::setOption(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed: a 302 comes back as an ordinary answer with that status, and the
    // request's headers go to no other address.
    curl::setOption(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl::setOption(h, CURLOPT_SSL_VERIFYPEER, 1L);
    // 2 makes libcurl match the certificate against the host name; VERIFYPEER alone checks only
    // the chain of trust.
    curl::setOption(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_settings.caFile.empty()) curl::setOption(h, CURLOPT_CAINFO, m_settings.caFile.c_str());
    curl::setOption(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    curl::setOption(h, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode
    curl::setOption(h, CURLOPT_USERAGENT, m_settings.userAgent.c_str());
    setTimeouts(h, m_settings.connectTimeout, m_settings.totalTimeout);
    curl::setOption(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl::setOption(h, CURLOPT_WRITEFUNCTION, onBody);
}

// Defined here because CurlHolder is only declared in the header, and unique_ptr needs the whole
// type to delete it.
ApiClient::~ApiClient() = default;

void ApiClient::setProxy(std::string host, int port) {
    m_proxy = host.empty() ? std::string()
                           : urlWithAsciiHost("http://" + host + ":" + std::to_string(port));
}

ApiResponse ApiClient::send(const ApiRequest& request) {
    ApiResponse response;
    if (m_stop && m_stop->requested()) {
        response.failure = {Message::Id::Stopped};
        return response;
    }
    // Without this check libcurl would guess a scheme for an address that has none.
    if (!startsWithNoCase(request.url, "http://") && !startsWithNoCase(request.url, "https://")) {
        response.failure = {Message::Id::AddressScheme};
        return response;
    }
    // libcurl keeps only a pointer to this list, so it must live until the transfer is detached.
    HeaderList headers;
    for (const std::string& line : request.headers) appendHeader(headers, line);
    Transfer t;
    t.maxBody = m_settings.maxBodyBytes;

    CURL* h = m_curl->easy();
    const std::string url = urlWithAsciiHost(request.url);
    curl::setOption(h, CURLOPT_URL, url.c_str());
    curl::setOption(h, CURLOPT_HTTPHEADER, headers.get());
    curl::setOption(h, CURLOPT_PROXY, m_proxy.c_str());  // "" also ignores *_proxy variables
    if (request.postBody) {
        curl::setOption(h, CURLOPT_POST, 1L);
        // The explicit size lets a body contain zero bytes. An empty but present postBody is still
        // a POST, of length 0.
        curl::setOption(h, CURLOPT_POSTFIELDSIZE_LARGE,
                        static_cast<curl_off_t>(request.postBody->size()));
        // libcurl does not copy this buffer, so the request must stay unchanged until the transfer
        // ends.
        curl::setOption(h, CURLOPT_POSTFIELDS, request.postBody->data());
    } else {
        // Turns the handle back to GET after an earlier POST.
        curl::setOption(h, CURLOPT_HTTPGET, 1L);
    }
    curl::setOption(h, CURLOPT_HEADERDATA, &t);
    curl::setOption(h, CURLOPT_WRITEDATA, &t);
    // Otherwise a failure for which libcurl gives no words could show the text of an earlier one.
    m_curl->clearError();

    // A broken multi handle is replaced here, before Attached adds the easy handle to it.
    if (!m_curl->ready()) {
        response.failure = Message::said("HTTP client failure: libcurl cannot be initialised");
        return response;
    }
    // Declared after headers and t, so on every return or exception the handle is detached before
    // they are destroyed.
    Attached attached(*m_curl);
    if (attached.added() != CURLM_OK) {
        response.failure = Message::said(multiFailure("curl_multi_add_handle", attached.added()));
        return response;
    }

    const TransferEnd end = m_curl->run(m_stop, m_settings.readTimeout);
    if (end.failure) {
        response.failure = Message::said(*end.failure);
        return response;
    }
    if (end.stopped) {
        response.failure = {Message::Id::Stopped};
        return response;
    }
    const CURLcode code = end.code;
    // Read before the failure checks, so a response with ok false may still carry a status, such
    // as 200 when the body was too long.
    curl::getInfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    long osErrno = 0;
    curl::getInfo(h, CURLINFO_OS_ERRNO, &osErrno);
    // Detached explicitly so that an error can be reported; the destructor's later call then does
    // nothing.
    if (const CURLMcode removed = attached.detach(); removed != CURLM_OK) {
        response.failure = Message::said(multiFailure("curl_multi_remove_handle", removed));
        return response;
    }
    // Comes before the code check: a callback's refusal reaches libcurl as a mere write error,
    // which would hide the real reason.
    if (t.failure) {
        response.failure = *t.failure;
        return response;
    }
    // A stalled transfer leaves code at CURLE_OK, so without this branch a partial body would be
    // returned as a whole answer.
    if (end.stalled) {
        response.failure = describe(NetReason::ReadStalled, osErrno,
                                    "nothing came for " + duration(m_settings.readTimeout));
        return response;
    }
    if (code != CURLE_OK) {
        const std::string text =
            *m_curl->errorText() ? m_curl->errorText() : curl_easy_strerror(code);
        response.failure =
            describe(classifyCurl(code, text, t.headComplete), osErrno, text);
        return response;
    }
    response.ok = true;
    response.body = std::move(t.body);
    response.retryAfterSeconds = t.retryAfter;
    response.requestId = std::move(t.requestId);
    return response;
}

}  // namespace veldorik
