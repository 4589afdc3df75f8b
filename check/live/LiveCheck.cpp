#include "live/LiveCheck.h"

#include "base/Ascii.h"
#include "live/Charset.h"
#include "live/PageReading.h"
#include "live/Words.h"

namespace veldorik {

LiveCheck::LiveCheck(std::vector<LiveTarget> targets, FetchSettings settings,
                     const StopFlag* stop)
    : m_targets(std::move(targets)), m_fetcher(std::move(settings), stop) {}

LiveOutcome LiveCheck::check(std::string_view page, std::string_view anchor, bool quoted) {
    LiveOutcome outcome;
    const FetchedPage fetched = m_fetcher.fetch(page);
    LiveReport& report = outcome.report;
    report.url = fetched.url;
    report.status = fetched.status;
    report.redirects = fetched.redirects;
    if (fetched.stopped) {
        outcome.stopped = true;
        report.error = fetched.error;
        return outcome;
    }
    if (!fetched.error.empty()) {
        report.error = fetched.error;
        return outcome;
    }
    judgePage(report, fetched, {m_targets, std::string(anchor), quoted});
    return outcome;
}

void judgePage(LiveReport& report, const FetchedPage& page, const LiveQuestion& question) {
    if (page.status == 404 || page.status == 410) {
        report.verdict = noPageVerdict(page.status);
        return;
    }
    if (page.status < 200 || page.status > 299) {
        report.error = "HTTP " + std::to_string(page.status);
        return;
    }
    // The page may name its own encoding in a <meta> within its first 1024 bytes, when neither
    // a byte-order mark nor the header named one (the Encoding Standard's order).
    std::optional<std::string> meta;
    if (metaCharsetCounts(page.body, page.charset)) {
        const std::string_view head = std::string_view(page.body).substr(0, kMetaScanBytes);
        meta = readPage(decodePage(head, std::nullopt, std::nullopt).text, report.url).metaCharset;
        if (meta && !encodingOfMeta(*meta)) meta.reset();
    }
    DecodedPage decoded = decodePage(page.body, page.charset, meta);
    // A page that names none and is no UTF-8 is read as the Russian web's own set, as browsers
    // here do.
    if (!meta && metaCharsetCounts(page.body, page.charset) && decoded.lossy)
        decoded = decodePage(page.body, std::nullopt, std::string(kUnnamedCharset));
    const PageReading reading = readPage(decoded.text, report.url);
    std::vector<std::string> headerRobots;
    for (const std::string& value : page.robotsHeaders)
        for (std::string& d : robotsHeaderDirectives(value)) headerRobots.push_back(std::move(d));
    decideLive(report, reading, headerRobots, question);
}

}  // namespace veldorik
