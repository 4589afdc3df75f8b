// The live check's reading of a donor page (links resolved with their text, rel and noindex,
// robots, canonical), in process and whole through the page reader program, against the HTML5
// parser alone (libgumbo, its tree made and freed) over the same page: a 400 KiB blog page in
// Russian with 2,000 links. Then the pages that make the parser work longest, read through the
// page reader with its budget: how long until they end, and how.
#include <gumbo.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "BenchSupport.h"
#include "HostilePages.h"
#include "live/PageReader.h"
#include "live/PageReading.h"

namespace {

std::string donorPage() {
    std::string page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Блог</title>"
        "<meta name=\"robots\" content=\"index, follow\">"
        "<link rel=\"canonical\" href=\"https://blog.example/post/\"></head><body>";
    for (int i = 0; page.size() < 400u * 1024; ++i) {
        page += "<p>Слоны в Ижевске продаются круглый год, а <b>купить слона</b> недорого можно ";
        page += "<a href=\"" + (i % 3 ? std::string("/tag/") + std::to_string(i) + "/"
                                      : "https://www.mysite.ru/catalog/" + std::to_string(i)) +
                "\"" + (i % 5 ? "" : " rel=\"nofollow\"") + ">Купить слона №" + std::to_string(i) +
                "</a>";
        if (i % 7 == 0) page += "<noindex><a href=\"//ads.example/\">реклама</a></noindex>";
        page += " и ещё немного текста.</p>\n";
    }
    return page + "</body></html>";
}

void bareParse(const std::string& page) {
    GumboOutput* output = gumbo_parse_with_options(&kGumboDefaultOptions, page.data(), page.size());
    gumbo_destroy_output(&kGumboDefaultOptions, output);
}

// The CPU time of the ended child processes so far.
double childrenCpu() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main() {
    const std::string page = donorPage();
    constexpr int kPasses = 10;
    const std::string url = "https://blog.example/post/";
    std::size_t links = 0;
    const double inProcess = veldorik::bench::ratio(
        9,
        [&] {
            for (int p = 0; p < kPasses; ++p) links += veldorik::readPage(page, url).links.size();
        },
        [&] {
            for (int p = 0; p < kPasses; ++p) bareParse(page);
        });
    std::printf("live_reading %.3f\n", inProcess);
    veldorik::PageReader reader;  // one reader program for all the passes, as in a run
    bool read = true;
    const double whole = veldorik::bench::ratio(
        9,
        [&] {
            for (int p = 0; p < kPasses; ++p) read = read && reader.read(page, url).reading;
        },
        [&] {
            for (int p = 0; p < kPasses; ++p) bareParse(page);
        });
    std::printf("live_reading_process %.3f\n", whole);
    const std::pair<const char*, std::string> hostile[] = {
        {"hostile_attributes", veldorik::test::manyAttributesPage(200'000)},
        {"hostile_misnested", veldorik::test::misnestedPage(80'000)},
    };
    for (const auto& [name, text] : hostile) {
        // A reader of its own, so that the CPU time of the ended readers is this page's alone.
        veldorik::PageReader alone;
        veldorik::PageRead outcome;
        const double before = childrenCpu();
        const double took = veldorik::bench::seconds([&] { outcome = alone.read(text, url); });
        // The seconds until the reading ended, the reader's CPU seconds, and how it ended.
        std::printf("%s %.2f %.2f %s\n", name, took, childrenCpu() - before,
                    outcome.reading ? "read" : outcome.error.c_str());
    }
    return links == 0 || !read ? 1 : 0;
}
