#include "net/CurlShared.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>
#include <vector>

#include "base/StopFlag.h"
#include "net/CurlCalls.h"

namespace veldorik {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_NOTHING) != CURLE_OK)
            throw std::runtime_error("libcurl cannot be initialised");
    });
}

void setTimeouts(CURL* h, std::chrono::milliseconds connect, std::chrono::milliseconds total) {
    curl::setOption(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    curl::setOption(h, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
}

NetReason classifyCurl(CURLcode code, std::string_view errorText, bool headComplete) {
    const auto says = [&](std::string_view what) {
        return errorText.find(what) != std::string_view::npos;
    };
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return NetReason::HostNotFound;
        case CURLE_COULDNT_CONNECT:
            return NetReason::CannotConnect;
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
            return NetReason::BrokeOff;
        case CURLE_OPERATION_TIMEDOUT:
            // libcurl's own low-speed limit, should it ever be set.
            if (says("Operation too slow")) return NetReason::ReadStalled;
            if (says("Connection timed out") || says("Failed to connect") || says("Resolving"))
                return NetReason::ConnectTimedOut;
            return NetReason::TimedOut;
        case CURLE_GOT_NOTHING:
        case CURLE_PARTIAL_FILE:
            return NetReason::ClosedEarly;
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_BAD_CONTENT_ENCODING:
            return NetReason::BadResponse;
        // libcurl refuses a head past its own limit (100 KiB) as out of memory; later versions
        // have a code of its own for it.
        case CURLE_OUT_OF_MEMORY:
#if LIBCURL_VERSION_NUM >= 0x080600
        case CURLE_TOO_LARGE:
#endif
            return headComplete ? NetReason::Other : NetReason::HeaderTooLong;
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return NetReason::Certificate;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_USE_SSL_FAILED:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
            return NetReason::Tls;
        default:
            return NetReason::Other;
    }
}

void appendHeader(HeaderList& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) throw std::bad_alloc();
    (void)list.release();
    list.reset(grown);
}

std::string multiFailure(const char* call, CURLMcode code) {
    return std::string("HTTP client failure: ") + call + ": " + curl_multi_strerror(code);
}

// The sockets libcurl has open for the holder's connections. libcurl calls these on the thread
// that drives the transfer, or in curl_multi_cleanup.
struct CurlHolder::Sockets {
    std::vector<curl_socket_t> open;

    static int opened(void* self, curl_socket_t fd, curlsocktype) noexcept {
        try {
            static_cast<Sockets*>(self)->open.push_back(fd);
        } catch (...) {
            // Unwatched, the socket still works; the read time-out sees libcurl's counts only.
        }
        return CURL_SOCKOPT_OK;
    }
    static int closing(void* self, curl_socket_t fd) noexcept {
        std::erase(static_cast<Sockets*>(self)->open, fd);
        return ::close(fd) == 0 ? 0 : 1;
    }
};

CurlHolder::CurlHolder(long maxConnects)
    : m_sockets(std::make_unique<Sockets>()),
      m_errorBuffer(std::make_unique<char[]>(CURL_ERROR_SIZE)),
      m_maxConnects(maxConnects) {
    initCurlOnce();
    m_easy.reset(curl_easy_init());
    if (!m_easy || !renewMulti()) throw std::runtime_error("libcurl cannot be initialised");
    CURL* h = m_easy.get();
    curl::setOption(h, CURLOPT_ERRORBUFFER, m_errorBuffer.get());
    curl::setOption(h, CURLOPT_NOSIGNAL, 1L);
    // A stop must not wait for a name lookup in progress: its resolver thread is left to end
    // on its own instead of being joined when the handle leaves the multi handle.
    curl::setOption(h, CURLOPT_QUICK_EXIT, 1L);
    curl::setOption(h, CURLOPT_SOCKOPTFUNCTION, &Sockets::opened);
    curl::setOption(h, CURLOPT_SOCKOPTDATA, m_sockets.get());
    curl::setOption(h, CURLOPT_CLOSESOCKETFUNCTION, &Sockets::closing);
    curl::setOption(h, CURLOPT_CLOSESOCKETDATA, m_sockets.get());
}

CurlHolder::~CurlHolder() = default;
CurlHolder::CurlHolder(CurlHolder&&) noexcept = default;
CurlHolder& CurlHolder::operator=(CurlHolder&&) noexcept = default;

bool CurlHolder::renewMulti() {
    m_broken = true;
    m_multi.reset(curl_multi_init());  // the old handle closes its connections
    if (!m_multi) return false;
    if (m_maxConnects > 0 &&
        curl::setMultiOption(m_multi.get(), CURLMOPT_MAXCONNECTS, m_maxConnects) != CURLM_OK)
        return false;
    m_broken = false;
    return true;
}

std::chrono::steady_clock::time_point CurlHolder::lastByte(
    std::chrono::steady_clock::time_point since, curl_off_t& seen) const {
    const auto now = std::chrono::steady_clock::now();
    auto newest = since;
    // What libcurl has taken in: whole header lines and the body's bytes.
    long headerBytes = 0;
    curl_off_t bodyBytes = 0;
    curl::getInfo(m_easy.get(), CURLINFO_HEADER_SIZE, &headerBytes);
    curl::getInfo(m_easy.get(), CURLINFO_SIZE_DOWNLOAD_T, &bodyBytes);
    if (const curl_off_t taken = headerBytes + bodyBytes; taken != seen) {
        seen = taken;
        newest = now;
    }
#ifdef TCP_INFO
    // The kernel knows when the last byte came, also where libcurl waits for the rest of a line
    // or of a TLS record. An old connection's last byte came before `since` and counts nothing.
    for (const curl_socket_t fd : m_sockets->open) {
        tcp_info info{};
        socklen_t size = sizeof info;
        if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 &&
            info.tcpi_state == TCP_ESTABLISHED)
            newest = std::max(newest, now - std::chrono::milliseconds(info.tcpi_last_data_recv));
    }
#endif
    return newest;
}

TransferEnd CurlHolder::run(const StopFlag* stop, std::chrono::milliseconds readTimeout) {
    using Clock = std::chrono::steady_clock;
    // A turn at least this often whatever else happens: should a wake-up ever be lost, a stop
    // still ends the request.
    constexpr int kLongestWaitMs = 10 * 60 * 1000;
    CURLM* multi = m_multi.get();
    StopFlag::Registration waker;
    if (stop) waker = stop->addWaker([multi] { (void)curl_multi_wakeup(multi); });

    TransferEnd end;
    std::optional<Clock::time_point> readFrom;  // when the request could go out
    Clock::time_point lastByteAt;
    curl_off_t seen = -1;
    for (;;) {
        int running = 0;
        if (const CURLMcode mc = curl_multi_perform(multi, &running); mc != CURLM_OK) {
            end.failure = multiFailure("curl_multi_perform", mc);
            return end;
        }
        int queued = 0;
        bool done = false;
        while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                end.code = msg->data.result;
                done = true;
            }
        }
        if (done) return end;
        if (stop && stop->requested()) {
            end.stopped = true;
            return end;
        }
        int waitMs = kLongestWaitMs;
        if (readTimeout.count() > 0) {
            const Clock::time_point now = Clock::now();
            if (!readFrom) {
                curl_off_t pretransfer = 0;
                curl::getInfo(m_easy.get(), CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
                if (pretransfer > 0) readFrom = lastByteAt = now;
            }
            if (readFrom) {
                lastByteAt = std::max(lastByteAt, lastByte(*readFrom, seen));
                const auto quiet = now - lastByteAt;
                if (quiet >= readTimeout) {
                    end.stalled = true;
                    return end;
                }
                const auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(readTimeout - quiet).count();
                waitMs = static_cast<int>(std::min<long long>(waitMs, left));
            }
        }
        if (const CURLMcode mc = curl_multi_poll(multi, nullptr, 0, waitMs, nullptr);
            mc != CURLM_OK) {
            end.failure = multiFailure("curl_multi_poll", mc);
            return end;
        }
    }
}

Attached::Attached(CurlHolder& curl)
    : m_curl(curl), m_added(curl_multi_add_handle(curl.multi(), curl.easy())) {}

CURLMcode Attached::detach() {
    if (m_detached) return CURLM_OK;
    m_detached = true;
    const CURLMcode code = m_added == CURLM_OK
                               ? curl_multi_remove_handle(m_curl.multi(), m_curl.easy())
                               : CURLM_OK;
    // The header list belongs to the request and dies with it.
    curl::setOption(m_curl.easy(), CURLOPT_HTTPHEADER, nullptr);
    if (code != CURLM_OK) m_curl.m_broken = true;
    return code;
}

}  // namespace veldorik
