// The streaming marker search over a 1 MiB result page without the marker, fed in 16 KiB
// chunks, against glibc memmem over the same page whole.
#include <string.h>

#include <cstdio>
#include <string>

#include "BenchSupport.h"
#include "html/Queries.h"
#include "html/StreamSearch.h"

int main() {
    using namespace veldorik;
    // Russian result-page text: many of the marker's lead bytes, never the marker.
    const std::string words[] = {"<li class=\"serp-item\">", "Искомая", "комбинация", "слов",
                                 "встречается", "нигде", "сайт", "страница", "</li>\n", "ссылка",
                                 "купить", "слона", "Ижевск", "индекс"};
    std::string page;
    for (unsigned i = 0; page.size() < (1u << 20); i = i * 1103515245u + 12345u)
        page += words[(i >> 16) % std::size(words)] + " ";
    page.resize(1u << 20);
    const std::string_view marker = notFoundMarker();
    if (memmem(page.data(), page.size(), marker.data(), marker.size())) return 1;

    constexpr std::size_t kChunk = 16 * 1024;
    constexpr int kPasses = 200;
    bool sink = false;
    const double r = bench::ratio(
        9,
        [&] {
            for (int p = 0; p < kPasses; ++p) {
                StreamSearch s(marker);
                for (std::size_t at = 0; at < page.size(); at += kChunk)
                    s.feed(page.data() + at, std::min(kChunk, page.size() - at));
                sink ^= s.found();
            }
        },
        [&] {
            for (int p = 0; p < kPasses; ++p)
                sink ^= memmem(page.data(), page.size(), marker.data(), marker.size()) != nullptr;
        });
    std::printf("marker %.3f\n", r);
    return sink ? 1 : 0;
}
