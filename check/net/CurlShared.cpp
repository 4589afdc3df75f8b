#include "net/CurlShared.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <stdexcept>

#include "base/StopFlag.h"

namespace veldorik {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_NOTHING) != CURLE_OK)
            throw std::runtime_error("libcurl cannot be initialised");
    });
}

void setTimeouts(CURL* h, std::chrono::milliseconds connect, std::chrono::milliseconds total,
                 std::chrono::milliseconds read) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect.count()));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(total.count()));
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(read.count() / 1000)));
}

void appendHeader(HeaderList& list, const std::string& line) {
    curl_slist* grown = curl_slist_append(list.get(), line.c_str());
    if (!grown) throw std::bad_alloc();
    (void)list.release();
    list.reset(grown);
}

Attached::Attached(CURLM* multi, CURL* easy, bool& broken)
    : m_multi(multi), m_easy(easy), m_broken(broken), m_added(curl_multi_add_handle(multi, easy)) {}

CURLMcode Attached::detach() {
    if (m_detached) return CURLM_OK;
    m_detached = true;
    const CURLMcode code =
        m_added == CURLM_OK ? curl_multi_remove_handle(m_multi, m_easy) : CURLM_OK;
    // The header list belongs to the request and dies with it.
    curl_easy_setopt(m_easy, CURLOPT_HTTPHEADER, nullptr);
    if (code != CURLM_OK) m_broken = true;
    return code;
}

std::string multiFailure(const char* call, CURLMcode code) {
    return std::string("HTTP client failure: ") + call + ": " + curl_multi_strerror(code);
}

TransferEnd runTransfer(CURLM* multi, const StopFlag* stop, int pollWaitMs) {
    TransferEnd end;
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
        if (const CURLMcode mc = curl_multi_poll(multi, nullptr, 0, pollWaitMs, nullptr);
            mc != CURLM_OK) {
            end.failure = multiFailure("curl_multi_poll", mc);
            return end;
        }
    }
}

}  // namespace veldorik
