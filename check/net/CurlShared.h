#pragma once

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace veldorik {

// libcurl's global start, once per process. CURL_GLOBAL_NOTHING asks for no TLS, but libcurl
// 7.57 and later ignore that flag and start OpenSSL here all the same (it reads openssl.cnf):
// the clients call this with their first request, so that start-up never pays for it.
void initCurlOnce();

class StopFlag;

// The time-outs of a request: connecting, the whole request, and a stall of `read` without a
// byte (libcurl's low-speed limit, at one-second grain).
void setTimeouts(CURL* h, std::chrono::milliseconds connect, std::chrono::milliseconds total,
                 std::chrono::milliseconds read);

// How the one transfer on a multi handle ended.
struct TransferEnd {
    CURLcode code = CURLE_OK;            // the transfer's own result, once it is done
    bool stopped = false;                // a stop ended it first
    std::optional<std::string> failure;  // a curl_multi_* call failed: what to tell
};

// Drives the one transfer on `multi` until it is done, a stop is asked for, or libcurl fails.
// A stop is seen within `pollWaitMs`, or at once where the stop flag wakes the multi handle.
TransferEnd runTransfer(CURLM* multi, const StopFlag* stop, int pollWaitMs);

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

// Keeps an easy handle in a multi handle for one transfer and takes it out again on every way
// out, a thrown exception included: left in, it would hang the next request. Taking it out also
// drops the request's header list from the handle. Should libcurl fail to take it out, `broken`
// is set: the next request must start on a new multi handle.
class Attached {
public:
    Attached(CURLM* multi, CURL* easy, bool& broken);
    ~Attached() { (void)detach(); }
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;

    CURLMcode added() const { return m_added; }
    // Takes the handle out now; a transfer cut short takes its connection with it.
    CURLMcode detach();

private:
    CURLM* m_multi;
    CURL* m_easy;
    bool& m_broken;
    CURLMcode m_added;
    bool m_detached = false;
};

}  // namespace veldorik
