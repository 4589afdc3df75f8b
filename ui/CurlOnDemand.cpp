// libcurl, loaded at its first use instead of with the program.
//
// libcurl brings some twenty libraries with it (TLS, Kerberos, LDAP, SSH...), and loading and
// starting them costs a window about 15 ms before its first paint, for requests that come later
// if at all. A program linked with this file finds here the libcurl functions the core calls:
// each loads libcurl.so.4 on the first call and hands the call on to the real function. With
// nothing left for libcurl itself to resolve, the linker leaves it out of the program's start.
//
// libcurl's three variadic functions have no stand-ins here: the core reaches them through their
// addresses (check/net/CurlCalls.h), which loads libcurl the same way.

#include <curl/curl.h>
#include <dlfcn.h>

namespace {

void* libcurl() {
    static void* const handle = ::dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    return handle;
}

// The real function `name` of libcurl, or null when libcurl cannot be loaded.
template <typename Function>
Function* real(const char* name) {
    void* library = libcurl();
    return library ? reinterpret_cast<Function*>(::dlsym(library, name)) : nullptr;
}

#define VELDORIK_REAL(name) static auto* const fn = real<decltype(::name)>(#name)

}  // namespace

extern "C" {

CURLcode curl_global_init(long flags) {
    VELDORIK_REAL(curl_global_init);
    return fn ? fn(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init() {
    VELDORIK_REAL(curl_easy_init);
    return fn ? fn() : nullptr;
}

void curl_easy_cleanup(CURL* handle) {
    VELDORIK_REAL(curl_easy_cleanup);
    if (fn) fn(handle);
}

const char* curl_easy_strerror(CURLcode code) {
    VELDORIK_REAL(curl_easy_strerror);
    return fn ? fn(code) : "libcurl cannot be loaded";
}

time_t curl_getdate(const char* text, const time_t* unused) {
    VELDORIK_REAL(curl_getdate);
    return fn ? fn(text, unused) : -1;
}

curl_slist* curl_slist_append(curl_slist* list, const char* line) {
    VELDORIK_REAL(curl_slist_append);
    return fn ? fn(list, line) : nullptr;
}

void curl_slist_free_all(curl_slist* list) {
    VELDORIK_REAL(curl_slist_free_all);
    if (fn) fn(list);
}

CURLM* curl_multi_init() {
    VELDORIK_REAL(curl_multi_init);
    return fn ? fn() : nullptr;
}

CURLMcode curl_multi_cleanup(CURLM* multi) {
    VELDORIK_REAL(curl_multi_cleanup);
    return fn ? fn(multi) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_add_handle(CURLM* multi, CURL* handle) {
    VELDORIK_REAL(curl_multi_add_handle);
    return fn ? fn(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_remove_handle(CURLM* multi, CURL* handle) {
    VELDORIK_REAL(curl_multi_remove_handle);
    return fn ? fn(multi, handle) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_perform(CURLM* multi, int* running) {
    VELDORIK_REAL(curl_multi_perform);
    return fn ? fn(multi, running) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_poll(CURLM* multi, curl_waitfd extra[], unsigned int count, int timeoutMs,
                          int* ready) {
    VELDORIK_REAL(curl_multi_poll);
    return fn ? fn(multi, extra, count, timeoutMs, ready) : CURLM_INTERNAL_ERROR;
}

CURLMcode curl_multi_wakeup(CURLM* multi) {
    VELDORIK_REAL(curl_multi_wakeup);
    return fn ? fn(multi) : CURLM_INTERNAL_ERROR;
}

CURLMsg* curl_multi_info_read(CURLM* multi, int* left) {
    VELDORIK_REAL(curl_multi_info_read);
    return fn ? fn(multi, left) : nullptr;
}

const char* curl_multi_strerror(CURLMcode code) {
    VELDORIK_REAL(curl_multi_strerror);
    return fn ? fn(code) : "libcurl cannot be loaded";
}

void curl_free(void* p) {
    VELDORIK_REAL(curl_free);
    if (fn) fn(p);
}

CURLU* curl_url() {
    VELDORIK_REAL(curl_url);
    return fn ? fn() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    VELDORIK_REAL(curl_url_cleanup);
    if (fn) fn(url);
}

CURLU* curl_url_dup(CURLU* url) {
    VELDORIK_REAL(curl_url_dup);
    return fn ? fn(url) : nullptr;
}

CURLUcode curl_url_get(CURLU* url, CURLUPart part, char** out, unsigned int flags) {
    VELDORIK_REAL(curl_url_get);
    return fn ? fn(url, part, out, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart part, const char* content, unsigned int flags) {
    VELDORIK_REAL(curl_url_set);
    return fn ? fn(url, part, content, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
