// The live check over 2,000 donor pages of 100 KiB from a loopback nginx (keep-alive; its
// robots.txt answers 404): fetched, read through the page reader program and judged, against a
// bare loop of libcurl and libgumbo making the same requests and parsing the same pages in
// process. The page is written into nginx's web root given on the command line, and asked for
// under 2,000 addresses (a query apart), as a run asks for 2,000 pages of one site.
//
//   bench_live_check PORT ROOT          the ratio: "live_check <ratio> <ours/s> <bare/s>"
//   bench_live_check PORT ROOT ours N   only the live check over N pages
//   bench_live_check PORT ROOT bare N   only the bare loop over N pages
//   bench_live_check PORT ROOT steps N  the live check's steps, ms a page each
//
// (valgrind 3.19 does not know pidfd_open, which starts the page reader: under callgrind the
// live check reads no page, so its steps are timed here instead.)
#include <curl/curl.h>
#include <gumbo.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "BenchSupport.h"
#include "live/Charset.h"
#include "live/LiveCheck.h"

namespace {

// A blog post of 100 KiB in Russian, UTF-8 (said in a <meta>, as most pages say it: nginx names
// no charset), 300 links: the site's menus and tags, a few out, and one to the user's site.
std::string donorPage() {
    std::string page =
        "<!DOCTYPE html><html lang=\"ru\"><head><meta charset=\"utf-8\"><title>Блог о слонах"
        "</title><meta name=\"viewport\" content=\"width=device-width\"><link rel=\"stylesheet\" "
        "href=\"/style.css\"></head><body><nav>";
    for (int i = 0; i < 40; ++i)
        page +=
            "<a href=\"/section/" + std::to_string(i) + "/\">Раздел " + std::to_string(i) + "</a> ";
    page += "</nav><article>";
    for (int i = 0; page.size() < 100u * 1024 - 400; ++i) {
        page += "<p>Слоны в Ижевске продаются круглый год, и выбрать слона по душе можно в любом ";
        page += "месяце; <a href=\"/tag/" + std::to_string(i % 50) + "/\">метка " +
                std::to_string(i) + "</a> и ещё немного текста о слонах, их нраве и корме.";
        if (i == 40) page += " <a href=\"https://www.mysite.ru/catalog/\">купить слона</a>";
        if (i % 20 == 0) page += " <a href=\"https://other.example/\" rel=\"nofollow\">друзья</a>";
        page += "</p>\n";
    }
    return page + "</article></body></html>";
}

std::size_t keep(char* data, std::size_t size, std::size_t n, void* into) {
    static_cast<std::string*>(into)->append(data, size * n);
    return size * n;
}

std::string pageUrl(const std::string& port, int i) {
    return "http://127.0.0.1:" + port + "/donor100k.html?p=" + std::to_string(i);
}

// The status /robots.txt answers on the server: 404 here, so that the live check, which reads
// it once for the host, reads no rules.
long robotsStatus(const std::string& port) {
    CURL* curl = curl_easy_init();
    const std::string url = "http://127.0.0.1:" + port + "/robots.txt";
    std::string body;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &keep);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    long status = 0;
    if (curl_easy_perform(curl) == CURLE_OK)
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    return status;
}

// The live check's steps one by one, as judgePage takes them for this page, in ms a page: the
// fetch, the reading of the head for its <meta charset>, the check that the page is UTF-8 as it
// is, the reading of the page through the reader (its links resolved) and the verdict.
void steps(const std::string& port, int pages) {
    using namespace veldorik;
    using Clock = std::chrono::steady_clock;
    PageFetcher fetcher;
    PageReader reader;
    const LiveQuestion question{{*parseTarget("mysite.ru")}, "купить слона", false};
    double took[5] = {};
    for (int i = 0; i < pages; ++i) {
        Clock::time_point at[6];
        at[0] = Clock::now();
        const FetchedPage page = fetcher.fetch(pageUrl(port, i));
        at[1] = Clock::now();
        const PageRead head =
            reader.read(std::string_view(page.body).substr(0, kMetaScanBytes), page.url);
        at[2] = Clock::now();
        const bool asTheyAre = decodesAsTheyAre(page.body, page.charset, head.reading->metaCharset);
        at[3] = Clock::now();
        const PageRead read = reader.read(page.body, page.url);
        at[4] = Clock::now();
        LiveReport report;
        report.url = page.url;
        decideLive(report, *read.reading, {}, question);
        at[5] = Clock::now();
        if (!asTheyAre || report.verdict != "есть") std::exit(1);
        for (int s = 0; s < 5; ++s)
            took[s] += std::chrono::duration<double, std::milli>(at[s + 1] - at[s]).count();
    }
    std::printf("live_check_steps fetch %.3f head %.3f utf8 %.3f read %.3f verdict %.3f\n",
                took[0] / pages, took[1] / pages, took[2] / pages, took[3] / pages,
                took[4] / pages);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace veldorik;
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_live_check NGINX_PORT WEB_ROOT [ours|bare N]\n");
        return 2;
    }
    const std::string port = argv[1];
    if (const long status = robotsStatus(port); status != 404) {
        std::fprintf(stderr, "robots.txt answers %ld, not 404: the row measures pages only\n",
                     status);
        return 1;
    }
    std::ofstream(std::string(argv[2]) + "/donor100k.html", std::ios::binary) << donorPage();
    const int pages = argc >= 5 ? std::atoi(argv[4]) : 2000;
    const std::string only = argc >= 4 ? argv[3] : "";

    LiveCheck live({*parseTarget("mysite.ru")});
    int wrong = 0;
    const auto ours = [&](int count) {
        for (int i = 0; i < count; ++i)
            wrong += live.check(pageUrl(port, i), "купить слона", false).report.verdict != "есть";
    };
    CURL* bare = curl_easy_init();
    std::string body;
    curl_easy_setopt(bare, CURLOPT_WRITEFUNCTION, &keep);
    curl_easy_setopt(bare, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(bare, CURLOPT_ACCEPT_ENCODING, "");
    const auto baseline = [&](int count) {
        for (int i = 0; i < count; ++i) {
            body.clear();
            const std::string url = pageUrl(port, i);
            curl_easy_setopt(bare, CURLOPT_URL, url.c_str());
            wrong += curl_easy_perform(bare) != CURLE_OK || body.size() < 100'000;
            GumboOutput* tree =
                gumbo_parse_with_options(&kGumboDefaultOptions, body.data(), body.size());
            gumbo_destroy_output(&kGumboDefaultOptions, tree);
        }
    };
    if (only == "steps") {
        steps(port, pages);
        return 0;
    }
    if (only == "ours") {
        ours(pages);
    } else if (only == "bare") {
        baseline(pages);
    } else {
        ours(100);  // the reader started and the connections made before the rounds
        baseline(100);
        std::vector<double> ratios, oursRate, bareRate;
        for (int round = 0; round < 5; ++round) {
            double a = 0, b = 0;
            if (round % 2) {
                b = bench::seconds([&] { baseline(pages); });
                a = bench::seconds([&] { ours(pages); });
            } else {
                a = bench::seconds([&] { ours(pages); });
                b = bench::seconds([&] { baseline(pages); });
            }
            ratios.push_back(a / b);
            oursRate.push_back(pages / a);
            bareRate.push_back(pages / b);
        }
        std::printf("live_check %.3f %.0f %.0f\n", bench::median(ratios), bench::median(oursRate),
                    bench::median(bareRate));
    }
    curl_easy_cleanup(bare);
    if (wrong) {
        std::fprintf(stderr, "%d pages not read as they should be\n", wrong);
        return 1;
    }
    return 0;
}
