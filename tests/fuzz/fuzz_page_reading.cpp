// The reading of a donor page and the verdict on it, for any bytes a server may send.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "live/Charset.h"
#include "live/LiveVerdict.h"
#include "live/PageReader.h"
#include "live/PageReading.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace veldorik;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const PageReading first = readPage(bytes, "http://donor.test/a/b.html");
    const DecodedPage page = decodePage(bytes, std::nullopt, first.metaCharset);
    const PageReading reading = readPage(page.text, "http://donor.test/a/b.html");
    static const LiveQuestion question = [] {
        LiveQuestion q;
        q.targets.push_back(*parseTarget("mysite.ru"));
        q.targets.push_back(*parseTarget("сайт.рф/каталог/"));
        q.anchor = "Купить слона";
        return q;
    }();
    LiveReport report;
    report.url = "http://donor.test/a/b.html";
    decideLive(report, reading, robotsHeaderDirectives(bytes.substr(0, 64)), question);
    // Every link counted is one of the page's, and a verdict is always given.
    if (report.links > reading.links.size() || report.verdict.empty()) std::abort();
    // What the page reader program tells comes back as it was read; any other bytes are taken
    // for a reading only in its shape.
    const std::string told = readingToJson(reading);
    const auto back = readingFromJson(told);
    if (!back || readingToJson(*back) != told) std::abort();
    if (const auto other = readingFromJson(bytes); other && !readingFromJson(readingToJson(*other)))
        std::abort();
    return 0;
}
