#include "live/LiveCheck.h"

#include "base/Ascii.h"
#include "base/StopFlag.h"
#include "live/Charset.h"
#include "live/ContentType.h"
#include "live/RobotView.h"
#include "live/Words.h"

namespace veldorik {

LiveCheck::LiveCheck(std::vector<LiveTarget> targets, FetchSettings settings, const StopFlag* stop,
                     ReaderSettings reading)
    : m_targets(std::move(targets)),
      m_settings(settings),
      m_stop(stop),
      m_fetcher(std::move(settings), stop),
      m_reader(std::move(reading), stop),
      m_robotsTxt(std::make_unique<RobotsCache>(m_settings, stop)) {}

void LiveCheck::setProxy(const std::string& host, int port) {
    m_proxyHost = host;
    m_proxyPort = port;
    m_fetcher.setProxy(host, port);
    if (m_robotFetcher) m_robotFetcher->setProxy(host, port);
    m_robotsTxt->setProxy(host, port);
}

void LiveCheck::setRobotView(bool on) {
    FetchSettings robot = m_settings;
    if (on) robot.userAgent = std::string(kYandexBotAgent);
    m_robotFetcher = on ? std::make_unique<PageFetcher>(robot, m_stop) : nullptr;
    // robots.txt is asked as the robot that reads the pages.
    m_robotsTxt = std::make_unique<RobotsCache>(robot, m_stop);
    if (!m_proxyHost.empty()) setProxy(m_proxyHost, m_proxyPort);
}

bool LiveCheck::fetchAndJudge(PageFetcher& fetcher, std::string_view page,
                              const LiveQuestion& question, LiveOutcome& outcome) {
    const FetchedPage fetched = fetcher.fetch(page);
    LiveReport& report = outcome.report;
    report.url = fetched.url;
    report.status = fetched.status;
    report.redirects = fetched.redirects;
    if (fetched.stopped) {
        outcome.stopped = true;
        report.error = fetched.error;
        return false;
    }
    if (!fetched.error.empty()) {
        report.error = fetched.error;
        return true;
    }
    if (!judgePage(report, fetched, question, m_reader)) {
        outcome.stopped = true;
        report.error = "остановлено";
        return false;
    }
    return true;
}

bool LiveCheck::askRobotsTxt(LiveReport& report) {
    if (report.failed() || !linkOnPage(report.verdict)) return true;
    // The page the link was found on: the robot's when only the robot was shown it.
    const bool robotsPage = report.robot && report.robot->error.empty() &&
                            linkOnPage(report.robot->verdict) &&
                            hasVerdictPart(report.verdict, kHiddenFromPeople);
    std::optional<RobotsTxtNote> note =
        m_robotsTxt->decide(robotsPage ? report.robot->url : report.url);
    if (!note) return !(m_stop && m_stop->requested());
    if (note->closed()) addVerdictPart(report.verdict, kClosedInRobotsTxt);
    report.robotsTxt = std::move(note);
    return true;
}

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
    const LiveQuestion question{own.empty() ? m_targets : own, std::string(anchor), quoted};
    if (!fetchAndJudge(m_fetcher, page, question, outcome)) return outcome;
    // A page that gave people no answer at all is not asked again as the robot: its time-outs
    // would only be waited for twice.
    if (m_robotFetcher && (outcome.report.status != 0 || !outcome.report.failed())) {
        LiveOutcome robot;
        if (!fetchAndJudge(*m_robotFetcher, page, question, robot)) {
            outcome.stopped = true;
            outcome.report.error = robot.report.error;
            return outcome;
        }
        joinRobotView(outcome.report, robot.report);
    }
    if (!askRobotsTxt(outcome.report)) {
        outcome.stopped = true;
        outcome.report.error = "остановлено";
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
    DecodedPage decoded = decodePage(page.body, page.charset, meta);
    // A page that names none and is no UTF-8 is read as the Russian web's own set, as browsers
    // here do.
    if (!meta && metaCharsetCounts(page.body, page.charset) && decoded.lossy)
        decoded = decodePage(page.body, std::nullopt, std::string(kUnnamedCharset));
    const PageRead read = reader.read(decoded.text, report.url);
    if (read.stopped) return false;
    if (!read.reading) {
        report.error = read.error;
        return true;
    }
    decideLive(report, *read.reading, headerRobots, question);
    return true;
}

}  // namespace veldorik
