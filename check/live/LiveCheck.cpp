#include "live/LiveCheck.h"

#include "base/Ascii.h"
#include "live/Charset.h"
#include "live/Words.h"

namespace veldorik {

LiveCheck::LiveCheck(std::vector<LiveTarget> targets, FetchSettings settings,
                     const StopFlag* stop, ReaderSettings reading)
    : m_targets(std::move(targets)),
      m_fetcher(std::move(settings), stop),
      m_reader(std::move(reading), stop) {}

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
    if (!judgePage(report, fetched, {m_targets, std::string(anchor), quoted}, m_reader)) {
        outcome.stopped = true;
        report.error = "остановлено";
    }
    return outcome;
}

bool judgePage(LiveReport& report, const FetchedPage& page, const LiveQuestion& question,
               PageReader& reader) {
    if (page.status == 404 || page.status == 410) {
        report.verdict = noPageVerdict(page.status);
        return true;
    }
    if (page.status < 200 || page.status > 299) {
        report.error = "HTTP " + std::to_string(page.status);
        return true;
    }
    // Reads `text` into `reading`, which stays empty when the reader failed (the report then
    // says why); false when a stop ended the reading.
    std::optional<PageReading> reading;
    const auto read = [&](const std::string& text) {
        PageRead r = reader.read(text, report.url);
        if (r.stopped) return false;
        if (!r.reading) report.error = std::move(r.error);
        reading = std::move(r.reading);
        return true;
    };
    DecodedPage decoded = decodePage(page.body, page.charset, std::nullopt);
    if (!read(decoded.text)) return false;
    if (!reading) return true;
    // The page names its own set: read it again in that set, unless it is the one assumed. A page
    // that names none and is no UTF-8 is read as the Russian web's own set, as browsers here do.
    if (metaCharsetCounts(page.body, page.charset)) {
        std::optional<std::string> other;
        if (reading->metaCharset) {
            const std::string named = lowerAscii(*reading->metaCharset);
            if (named != "utf-8" && named != "utf8") other = reading->metaCharset;
        } else if (decoded.lossy) {
            other = std::string(kUnnamedCharset);
        }
        if (other) {
            decoded = decodePage(page.body, std::nullopt, other);
            if (!read(decoded.text)) return false;
            if (!reading) return true;
        }
    }
    std::vector<std::string> headerRobots;
    for (const std::string& value : page.robotsHeaders)
        for (std::string& d : robotsHeaderDirectives(value)) headerRobots.push_back(std::move(d));
    decideLive(report, *reading, headerRobots, question);
    return true;
}

}  // namespace veldorik
