#include "live/LiveCheck.h"

#include "base/Ascii.h"
#include "live/Charset.h"
#include "live/ContentType.h"
#include "live/Words.h"

namespace veldorik {

LiveCheck::LiveCheck(std::vector<LiveTarget> targets, FetchSettings settings,
                     const StopFlag* stop, ReaderSettings reading)
    : m_targets(std::move(targets)),
      m_fetcher(std::move(settings), stop),
      m_reader(std::move(reading), stop) {}

LiveOutcome LiveCheck::check(std::string_view page, std::string_view anchor, bool quoted,
                             std::string_view acceptor) {
    LiveOutcome outcome;
    std::vector<LiveTarget> own;
    if (!collapseSpaces(acceptor).empty()) {
        std::optional<LiveTarget> target = parseAcceptor(acceptor);
        if (!target) {
            outcome.report.error = std::string(kBadAcceptor) + collapseSpaces(acceptor);
            return outcome;
        }
        own.push_back(std::move(*target));
    }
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
    if (!judgePage(report, fetched, {own.empty() ? m_targets : own, std::string(anchor), quoted},
                   m_reader)) {
        outcome.stopped = true;
        report.error = "остановлено";
    }
    return outcome;
}

bool LiveCheck::hasTarget(std::string_view acceptor) const {
    return !m_targets.empty() || !collapseSpaces(acceptor).empty();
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
    std::vector<std::string> headerRobots;
    for (const std::string& value : page.robotsHeaders)
        for (std::string& d : robotsHeaderDirectives(value)) headerRobots.push_back(std::move(d));
    // A picture, a text or a file a browser would not show as a web page holds no link: it is
    // not parsed at all.
    if (std::string type = computedPageType(page.contentType, page.body, page.noSniff);
        !holdsLinks(type)) {
        decideLive(report, PageReading{}, headerRobots, question);
        report.contentType = std::move(type);
        return true;
    }
    // The page may name its own encoding in a <meta> within its first 1024 bytes, when neither
    // a byte-order mark nor the header named one (the Encoding Standard's order).
    // The head is read by the page reader too: no markup of a donor's is parsed in this process.
    std::optional<std::string> meta;
    if (metaCharsetCounts(page.body, page.charset)) {
        const std::string_view head = std::string_view(page.body).substr(0, kMetaScanBytes);
        const PageRead headRead =
            reader.read(decodePage(head, std::nullopt, std::nullopt).text, report.url);
        if (headRead.stopped) return false;
        if (!headRead.reading) {
            report.error = headRead.error;
            return true;
        }
        meta = headRead.reading->metaCharset;
        if (meta && !encodingOfMeta(*meta)) meta.reset();
    }
    // Most pages are UTF-8 as they come: those are read as they are, neither converted nor
    // copied.
    DecodedPage decoded;
    const bool asTheyAre = decodesAsTheyAre(page.body, page.charset, meta);
    if (!asTheyAre) decoded = decodePage(page.body, page.charset, meta);
    // A page that names none and is no UTF-8 is read as the Russian web's own set, as browsers
    // here do.
    if (!asTheyAre && !meta && metaCharsetCounts(page.body, page.charset) && decoded.lossy)
        decoded = decodePage(page.body, std::nullopt, std::string(kUnnamedCharset));
    const PageRead read =
        reader.read(asTheyAre ? std::string_view(page.body) : decoded.text, report.url);
    if (read.stopped) return false;
    if (!read.reading) {
        report.error = read.error;
        return true;
    }
    decideLive(report, *read.reading, headerRobots, question);
    return true;
}

}  // namespace veldorik
