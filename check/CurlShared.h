#pragma once

#include <curl/curl.h>

#include <memory>

namespace veldorik {

// libcurl's global start, once per process. CURL_GLOBAL_NOTHING asks for no TLS, but libcurl
// 7.57 and later ignore that flag and start OpenSSL here all the same (it reads openssl.cnf):
// the clients call this with their first request, so that start-up never pays for it.
void initCurlOnce();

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

}  // namespace veldorik
