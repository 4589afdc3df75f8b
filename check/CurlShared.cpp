#include "CurlShared.h"

#include <mutex>
#include <stdexcept>

namespace veldorik {

void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (curl_global_init(CURL_GLOBAL_NOTHING) != CURLE_OK)
            throw std::runtime_error("libcurl cannot be initialised");
    });
}

}  // namespace veldorik
