#pragma once

#include <curl/curl.h>

#include <type_traits>

namespace veldorik::curl {

// libcurl's three variadic functions (curl_easy_setopt, curl_easy_getinfo, curl_multi_setopt),
// called with one argument of its own type each. The program reaches them through their
// addresses, found once at run time (CurlCalls.cpp): a program that loads libcurl only at its
// first request (the window, ui/CurlOnDemand.cpp) then needs no stand-in of its own for them,
// and libcurl reads each argument as the caller passed it.

using EasySetopt = CURLcode (*)(CURL*, CURLoption, ...);
using EasyGetinfo = CURLcode (*)(CURL*, CURLINFO, ...);
using MultiSetopt = CURLMcode (*)(CURLM*, CURLMoption, ...);

// The three functions of the libcurl the program uses; null where libcurl cannot be loaded.
struct Variadic {
    EasySetopt easySetopt = nullptr;
    EasyGetinfo easyGetinfo = nullptr;
    MultiSetopt multiSetopt = nullptr;
};
const Variadic& variadic();

// libcurl reads a number option as long (curl_off_t for the *_LARGE ones) and every other kind
// through a pointer: an int, a bool or an enum would be read wrongly.
template <typename Value>
constexpr bool kOptionValue = std::is_pointer_v<Value> || std::is_null_pointer_v<Value> ||
                              std::is_same_v<Value, long> || std::is_same_v<Value, curl_off_t>;

template <typename Value>
CURLcode setOption(CURL* handle, CURLoption option, Value value) {
    static_assert(kOptionValue<Value>, "a libcurl option takes a long, a curl_off_t or a pointer");
    const EasySetopt set = variadic().easySetopt;
    return set ? set(handle, option, value) : CURLE_FAILED_INIT;
}

template <typename Value>
CURLMcode setMultiOption(CURLM* multi, CURLMoption option, Value value) {
    static_assert(kOptionValue<Value>, "a libcurl option takes a long, a curl_off_t or a pointer");
    const MultiSetopt set = variadic().multiSetopt;
    return set ? set(multi, option, value) : CURLM_INTERNAL_ERROR;
}

// `out` is the pointer libcurl writes the information through (long*, char**, curl_off_t*...).
template <typename Out>
CURLcode getInfo(CURL* handle, CURLINFO info, Out* out) {
    const EasyGetinfo get = variadic().easyGetinfo;
    return get ? get(handle, info, out) : CURLE_FAILED_INIT;
}

}  // namespace veldorik::curl
