#include "net/ApiClient.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string_view>

#include "base/Ascii.h"
#include "net/CurlShared.h"
#include "net/SocketErrors.h"
#include "base/StopFlag.h"

namespace veldorik {

struct ApiClient::Curl {
    MultiHandle multi;
    EasyHandle easy;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    bool broken = false;  // the multi handle failed: replace it before the next request
};

namespace {

struct Transfer {
    std::size_t maxBody = 0;
    std::string body;
    std::optional<long> retryAfter;
    std::string requestId;
    std::optional<Message> failure;  // set by a callback that ended the transfer
};

std::size_t onHeader(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    try {
        std::string_view line(data, size * n);
        constexpr std::string_view name = "retry-after:";
        if (line.size() > name.size() && startsWithNoCase(line, name)) {
            line.remove_prefix(name.size());
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
                line.remove_prefix(1);
            long seconds = 0;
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
        return 0;
    }
}

std::size_t onBody(char* data, std::size_t size, std::size_t n, void* user) {
    auto* t = static_cast<Transfer*>(user);
    try {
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

Message describe(CURLcode code, long osErrno, const char* errorBuffer) {
    using Id = Message::Id;
    const std::string text = errorBuffer[0] ? errorBuffer : curl_easy_strerror(code);
    switch (code) {
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
            return {Id::CertificateUnverified, {text}};
        case CURLE_SSL_CONNECT_ERROR:
            return {Id::SecureConnectionFailed, {text}};
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return {Id::NetworkFailure, {socketErrorMessage(kHostNotFound) + " (" + text + ")"}};
        case CURLE_COULDNT_CONNECT:
            return {Id::NetworkFailure,
                    {(osErrno ? socketErrorFromErrno(static_cast<int>(osErrno))
                              : socketErrorMessage(kConnectionRefused)) +
                     " (" + text + ")"}};
        case CURLE_OPERATION_TIMEDOUT:
            return {Id::NoAnswerInTime, {text}};
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return {Id::ConnectionBroke, {text}};
        default:
            return {Id::NetworkFailure, {text}};
    }
}

}  // namespace

ApiClient::ApiClient(ApiClientSettings settings, const StopFlag* stop)
    : m_settings(std::move(settings)), m_stop(stop), m_curl(std::make_unique<Curl>()) {
    initCurlOnce();
    m_curl->multi.reset(curl_multi_init());
    m_curl->easy.reset(curl_easy_init());
    if (!m_curl->multi || !m_curl->easy) throw std::runtime_error("libcurl cannot be initialised");
    CURL* h = m_curl->easy.get();
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_curl->errorBuffer);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!m_settings.caFile.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, m_settings.caFile.c_str());
    curl_easy_setopt(h, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_HTTP));
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");  // whatever libcurl can decode
    curl_easy_setopt(h, CURLOPT_USERAGENT, m_settings.userAgent.c_str());
    setTimeouts(h, m_settings.connectTimeout, m_settings.totalTimeout, m_settings.readTimeout);
    // A stop must not wait for a name lookup still running in libcurl's resolver thread.
    curl_easy_setopt(h, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
}

ApiClient::~ApiClient() = default;

void ApiClient::setProxy(std::string host, int port) {
    m_proxy = host.empty() ? std::string() : "http://" + host + ":" + std::to_string(port);
}

ApiResponse ApiClient::send(const ApiRequest& request) {
    ApiResponse response;
    if (m_stop && m_stop->requested()) {
        response.failure = {Message::Id::Stopped};
        return response;
    }
    if (!startsWithNoCase(request.url, "http://") && !startsWithNoCase(request.url, "https://")) {
        response.failure = {Message::Id::AddressScheme};
        return response;
    }
    HeaderList headers;
    for (const std::string& line : request.headers) appendHeader(headers, line);
    Transfer t;
    t.maxBody = m_settings.maxBodyBytes;

    CURL* h = m_curl->easy.get();
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_PROXY, m_proxy.c_str());  // "" also ignores *_proxy variables
    if (request.postBody) {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.postBody->size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.postBody->data());
    } else {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    m_curl->errorBuffer[0] = '\0';

    if (m_curl->broken) {
        m_curl->multi.reset(curl_multi_init());
        if (!m_curl->multi) {
            response.failure = Message::said("HTTP client failure: libcurl cannot be initialised");
            return response;
        }
        m_curl->broken = false;
    }
    CURLM* multi = m_curl->multi.get();
    Attached attached(multi, h, m_curl->broken);
    if (attached.added() != CURLM_OK) {
        response.failure = Message::said(multiFailure("curl_multi_add_handle", attached.added()));
        return response;
    }

    // Short waits, so that a stop is seen at once without sharing the stop flag's waker with
    // the other client.
    const TransferEnd end = runTransfer(multi, m_stop, 50);
    if (end.failure) {
        response.failure = Message::said(*end.failure);
        return response;
    }
    if (end.stopped) {
        response.failure = {Message::Id::Stopped};
        return response;
    }
    const CURLcode code = end.code;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    long osErrno = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &osErrno);
    if (const CURLMcode removed = attached.detach(); removed != CURLM_OK) {
        response.failure = Message::said(multiFailure("curl_multi_remove_handle", removed));
        return response;
    }
    if (t.failure) {
        response.failure = *t.failure;
        return response;
    }
    if (code != CURLE_OK) {
        response.failure = describe(code, osErrno, m_curl->errorBuffer);
        return response;
    }
    response.ok = true;
    response.body = std::move(t.body);
    response.retryAfterSeconds = t.retryAfter;
    response.requestId = std::move(t.requestId);
    return response;
}

}  // namespace veldorik
