// The live check's reading of a donor page (links resolved with their text, rel and noindex,
// robots, canonical) against libxml2's HTML parser alone, with a SAX handler that does nothing,
// over the same page: a 400 KiB blog page in Russian with 2,000 links.
#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "BenchSupport.h"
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
    htmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    sax.serror = [](void*, xmlErrorPtr) {};
    htmlParserCtxtPtr ctxt = htmlCreateMemoryParserCtxt(page.data(), static_cast<int>(page.size()));
    std::memcpy(ctxt->sax, &sax, sizeof sax);
    xmlSwitchEncoding(ctxt, XML_CHAR_ENCODING_UTF8);
    htmlCtxtUseOptions(ctxt, HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_IGNORE_ENC);
    htmlParseDocument(ctxt);
    htmlFreeParserCtxt(ctxt);
}

}  // namespace

int main() {
    const std::string page = donorPage();
    constexpr int kPasses = 10;
    std::size_t links = 0;
    const double r = veldorik::bench::ratio(
        9,
        [&] {
            for (int p = 0; p < kPasses; ++p)
                links += veldorik::readPage(page, "https://blog.example/post/").links.size();
        },
        [&] {
            for (int p = 0; p < kPasses; ++p) bareParse(page);
        });
    std::printf("live_reading %.3f\n", r);
    return links == 0 ? 1 : 0;
}
