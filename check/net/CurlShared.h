#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace veldorik {

// libcurl's global start, once per process. CURL_GLOBAL_NOTHING asks for no TLS, but libcurl
// 7.57 and later ignore that flag and start OpenSSL here all the same (it reads openssl.cnf):
// the clients call this with their first request, so that start-up never pays for it.
void initCurlOnce();

class StopFlag;

// The time-outs libcurl keeps itself: connecting (name lookup, TCP, TLS and a proxy's CONNECT
// included) and the whole request. The read time-out is the transfer loop's (CurlHolder::run).
void setTimeouts(CURL* h, std::chrono::milliseconds connect, std::chrono::milliseconds total);

// Why a transfer failed, as far as the program tells failures apart. Each client words the
// reason in its own way.
enum class NetReason {
    HostNotFound,
    CannotConnect,    // the TCP connection was not made; the system's error says why
    TimedOut,         // the whole request took too long
    ConnectTimedOut,
    ReadStalled,      // no byte came for the read time-out
    BrokeOff,         // sending or receiving failed on an open connection
    ClosedEarly,      // the server closed before the whole answer came
    HeaderTooLong,    // the answer's head passed libcurl's limit
    Certificate,
    Tls,
    BadResponse,      // what came is no HTTP answer libcurl can read
    Other,
};

// The reason of a transfer that libcurl ended with `code` (not CURLE_OK). `errorText` is
// libcurl's error buffer; `headComplete` says whether the answer's head had ended, which tells a
// head too long from memory running out.
NetReason classifyCurl(CURLcode code, std::string_view errorText, bool headComplete);

// How the one transfer on a multi handle ended.
struct TransferEnd {
    CURLcode code = CURLE_OK;            // the transfer's own result, once it is done
    bool stopped = false;                // a stop ended it first
    bool stalled = false;                // nothing came for the read time-out: the loop ended it
    std::optional<std::string> failure;  // a curl_multi_* call failed: what to tell
};

// The message of a failed curl_multi_* call.
std::string multiFailure(const char* call, CURLMcode code);

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;
using MultiHandle = std::unique_ptr<CURLM, MultiDeleter>;
using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

// Appends `line` to a request's header list; throws std::bad_alloc when libcurl cannot.
void appendHeader(HeaderList& list, const std::string& line);

// A client's libcurl handles: one easy handle for its requests, run one at a time on a multi
// handle of its own (which keeps the connections for the next request), libcurl's error buffer,
// and the sockets libcurl has open, which the read time-out watches.
class CurlHolder {
public:
    // Throws std::runtime_error when libcurl cannot make the handles. `maxConnects`: how many
    // connections the multi handle keeps; 0 leaves libcurl's default.
    explicit CurlHolder(long maxConnects = 0);
    ~CurlHolder();
    CurlHolder(CurlHolder&&) noexcept;
    CurlHolder& operator=(CurlHolder&&) noexcept;

    CURL* easy() const { return m_easy.get(); }
    CURLM* multi() const { return m_multi.get(); }
    // libcurl's words on the last failure; empty when it gave none.
    const char* errorText() const { return m_errorBuffer.get(); }
    void clearError() { m_errorBuffer[0] = '\0'; }

    // Replaces the multi handle, closing the connections it kept. False when libcurl cannot: the
    // holder stays broken and the next try makes a new one again.
    bool renewMulti();
    bool broken() const { return m_broken; }
    // Makes sure that the multi handle can take a transfer: a broken one is renewed first.
    bool ready() { return !m_broken || renewMulti(); }

    // Drives the transfer of the easy handle, attached to the multi handle, until it is done, a
    // stop is asked for, libcurl fails, or no byte comes from the server for `readTimeout`
    // (counted once the request can go out, so connecting stays the connect time-out's; zero:
    // no limit). The stop flag wakes the wait at once, whichever clients share it.
    TransferEnd run(const StopFlag* stop, std::chrono::milliseconds readTimeout);

private:
    friend class Attached;
    struct Sockets;

    // The newest time at which a byte came, as far as the kernel or libcurl show it.
    std::chrono::steady_clock::time_point lastByte(std::chrono::steady_clock::time_point since,
                                                   curl_off_t& seen) const;

    // Declared first, so that it outlives the multi handle, which closes its sockets through it.
    std::unique_ptr<Sockets> m_sockets;
    std::unique_ptr<char[]> m_errorBuffer;  // on the heap: libcurl keeps its address
    MultiHandle m_multi;
    EasyHandle m_easy;
    long m_maxConnects = 0;
    bool m_broken = false;  // the multi handle failed: replace it before the next request
};

// Keeps an easy handle in a multi handle for one transfer and takes it out again on every way
// out, a thrown exception included: left in, it would hang the next request. Taking it out also
// drops the request's header list from the handle. Should libcurl fail to take it out, the
// holder is marked broken: the next request must start on a new multi handle.
class Attached {
public:
    explicit Attached(CurlHolder& curl);
    ~Attached() { (void)detach(); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

    CURLMcode added() const { return m_added; }
    // Takes the handle out now; a transfer cut short takes its connection with it.
    CURLMcode detach();

private:
    CurlHolder& m_curl;
    CURLMcode m_added;
    bool m_detached = false;
};

}  // namespace veldorik
