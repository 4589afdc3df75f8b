// 2,000 GETs of a 20 KB page from a loopback nginx with keep-alive: the program's client (its
// headers, cookies and verdict) against a bare libcurl loop on the same server.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "BenchSupport.h"
#include "net/HttpClient.h"
#include "html/ResultPage.h"

int main(int argc, char** argv) {
    using namespace veldorik;
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_http NGINX_PORT\n");
        return 2;
    }
    const std::string url = "http://127.0.0.1:" + std::string(argv[1]) + "/page20k.html";
    constexpr int kRequests = 2000;
    HttpClient http;
    CURL* bare = curl_easy_init();
    curl_easy_setopt(bare, CURLOPT_URL, url.c_str());
    curl_easy_setopt(bare, CURLOPT_WRITEFUNCTION,
                     +[](char*, size_t size, size_t n, void*) { return size * n; });
    int failures = 0;
    const double r = bench::ratio(
        5,
        [&] {
            for (int i = 0; i < kRequests; ++i) {
                ResultPage page;
                failures += !http.get(url, page).ok || page.notAResultPage().has_value();
            }
        },
        [&] {
            for (int i = 0; i < kRequests; ++i) failures += curl_easy_perform(bare) != CURLE_OK;
        });
    curl_easy_cleanup(bare);
    if (failures) {
        std::fprintf(stderr, "%d requests failed\n", failures);
        return 1;
    }
    std::printf("http %.3f\n", r);
    return 0;
}
