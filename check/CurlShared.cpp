/*
 * Common ground for the libcurl clients: one-time start-up, timeouts, and a loop that drives a
 * multi handle until its transfer ends, a stop is requested or libcurl fails. The caller adds the
 * easy handle beforehand and reads the outcome from TransferEnd.
 */
#include "CurlShared.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include "StopFlag.h"

namespace veldorik {

void initCurlOnce() {
    static std::once_flag once;
    // If the start throws, the flag stays unset and the next caller tries again.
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
    // The limit is in whole seconds and 0 would switch it off, so 500 ms becomes 1 and 2500 ms
    // becomes 2.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME,
                     std::max(1L, static_cast<long>(read.count() / 1000)));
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
        // Checked before the stop flag, so a transfer that has finished keeps its own result even
        // if a stop came meanwhile.
        if (done) return end;
        if (stop && stop->requested()) {
            end.stopped = true;
            return end;
        }
        // Sleeps until there is socket activity or pollWaitMs has passed, which bounds how long a
        // stop goes unseen without a wakeup.
        if (const CURLMcode mc = curl_multi_poll(multi, nullptr, 0, pollWaitMs, nullptr);
            mc != CURLM_OK) {
            end.failure = multiFailure("curl_multi_poll", mc);
            return end;
        }
    }
}

}  // namespace veldorik
