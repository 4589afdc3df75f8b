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
    DecodedPage decoded = decodePage(page.body, page.charset, std::nullopt);
    PageReading reading = readPage(decoded.text, report.url);
    // The page names its own set: read it again in that set, unless it is the one assumed. A page
    // that names none and is no UTF-8 is read as the Russian web's own set, as browsers here do.
    if (metaCharsetCounts(page.body, page.charset)) {
        std::optional<std::string> other;
        if (reading.metaCharset) {
            const std::string named = lowerAscii(*reading.metaCharset);
            if (named != "utf-8" && named != "utf8") other = reading.metaCharset;
        } else if (decoded.lossy) {
            other = std::string(kUnnamedCharset);
        }
        if (other) {
            decoded = decodePage(page.body, std::nullopt, other);
            reading = readPage(decoded.text, report.url);
        }
    }
    std::vector<std::string> headerRobots;
    for (const std::string& value : page.robotsHeaders)
        for (std::string& d : robotsHeaderDirectives(value)) headerRobots.push_back(std::move(d));
    decideLive(report, reading, headerRobots, question);
}

}  // namespace veldorik
