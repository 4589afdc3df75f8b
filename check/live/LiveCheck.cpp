#include "live/LiveCheck.h"

#include "base/Ascii.h"
#include "base/StopFlag.h"
#include "live/BotWalls.h"
#include "live/Charset.h"
#include "live/ContentType.h"
#include "live/Refresh.h"
#include "live/RenderedVerdict.h"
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
    if (m_renderer) m_renderer->setUpstream(host.empty() ? host : host + ":" + std::to_string(port));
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
    FetchedPage fetched = fetcher.fetch(page);
    LiveReport& report = outcome.report;
    for (;;) {
        report = LiveReport();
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
        std::optional<std::string> onward;
        if (!judgePage(report, fetched, question, m_reader, &onward)) {
            outcome.stopped = true;
            report.error = "остановлено";
            return false;
        }
        if (!onward) {
            // The people's page is the evidence; the robot's is only compared with it.
            if (m_keepEvidence && &fetcher == &m_fetcher && !report.failed() &&
                !linkOnPage(report.verdict))
                report.evidence = std::make_shared<const PageEvidence>(PageEvidence{
                    std::move(fetched.body), std::move(fetched.headers), std::time(nullptr)});
            return true;
        }
        // A refresh with a small delay: the page it leads to is the one read.
        fetched = fetcher.fetchOnward(fetched, *onward);
    }
}

std::string LiveCheck::setRendering(RendererSettings settings) {
    // Every request of the engine under the rule of the page's own fetch.
    GuardProxy::Settings guard;
    guard.local = [classify = m_settings.classify](std::string_view ip) {
        return classify(ip) != AddressClass::Public;
    };
    guard.resolve = m_settings.resolve;
    if (!m_proxyHost.empty()) guard.upstream = m_proxyHost + ":" + std::to_string(m_proxyPort);
    settings.guard = std::move(guard);
    auto renderer = std::make_unique<PageRenderer>(std::move(settings), m_stop);
    std::string error = renderer->start();
    if (error.empty()) m_renderer = std::move(renderer);
    return error;
}

bool LiveCheck::renderInto(LiveReport& report, const LiveQuestion& question) {
    if (!m_renderer || !rendersPage(report)) return true;
    std::vector<std::string> hosts;
    for (const LiveTarget& target : question.targets) hosts.push_back(target.host);
    // A page that names no encoding is read by the engine as the live check read it.
    const PageRender render = m_renderer->render(report.url, hosts, report.charset);
    if (render.stopped) return false;
    if (render.page)
        joinRendered(report, *render.page, question);
    else
        renderFailed(report, render.error);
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
    if (!renderInto(outcome.report, question)) {
        outcome.stopped = true;
        outcome.report.error = "остановлено";
        return outcome;
    }
    if (!askRobotsTxt(outcome.report)) {
        outcome.stopped = true;
        outcome.report.error = "остановлено";
    }
    // The robot's view may find the link after all: no loss, no evidence.
    if (outcome.report.failed() || linkOnPage(outcome.report.verdict))
        outcome.report.evidence.reset();
    return outcome;
}

bool LiveCheck::hasTarget(std::string_view acceptor) const {
    return !m_targets.empty() || !collapseSpaces(acceptor).empty();
}

namespace {

// Reads a page (its bytes as fetched, in whatever encoding it names) with the page reader.
// `charset`, when given, gets the encoding the page was read in.
PageRead readBody(const FetchedPage& page, const std::string& url, PageReader& reader,
                  std::string* charset = nullptr) {
    // The page may name its own encoding in a <meta> within its first 1024 bytes, when neither
    // a byte-order mark nor the header named one (the Encoding Standard's order).
    // The head is read by the page reader too: no markup of a donor's is parsed in this process.
    std::optional<std::string> meta;
    if (metaCharsetCounts(page.body, page.charset)) {
        const std::string_view head = std::string_view(page.body).substr(0, kMetaScanBytes);
        PageRead headRead = reader.read(decodePage(head, std::nullopt, std::nullopt).text, url);
        if (!headRead.reading) return headRead;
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
    if (charset) *charset = asTheyAre ? std::string("UTF-8") : decoded.charset;
    return reader.read(asTheyAre ? std::string_view(page.body) : decoded.text, url);
}

// The row's failure for an answer that is a bot wall, when it is one: the report keeps only
// where it was fetched.
bool wallInstead(LiveReport& report, const FetchedPage& page, const PageReading& reading) {
    const std::optional<std::string> service =
        wallService(page.wallHeaders, reading.wallMarks, reading.links, page.url);
    if (!service) return false;
    LiveReport wall;
    wall.url = report.url;
    wall.status = report.status;
    wall.redirects = std::move(report.redirects);
    wall.error = wallFailure(*service, page.status);
    report = std::move(wall);
    return true;
}

// An answer other than 2xx, 404 and 410: a bot wall's, or the report's error.
bool judgeFailedAnswer(LiveReport& report, const FetchedPage& page, PageReader& reader) {
    report.error = "HTTP " + std::to_string(page.status);
    if (wallInstead(report, page, PageReading{})) return true;
    if (page.body.empty() ||
        !holdsLinks(computedPageType(page.contentType, page.body, page.noSniff)))
        return true;
    const PageRead read = readBody(page, report.url, reader);
    if (read.stopped) return false;
    if (read.reading) wallInstead(report, page, *read.reading);
    return true;
}

}  // namespace

bool judgePage(LiveReport& report, const FetchedPage& page, const LiveQuestion& question,
               PageReader& reader, std::optional<std::string>* onward) {
    if (page.status == 404 || page.status == 410) {
        if (wallInstead(report, page, PageReading{})) return true;  // by its header
        report.verdict = noPageVerdict(page.status);
        return true;
    }
    if (page.status < 200 || page.status > 299) return judgeFailedAnswer(report, page, reader);
    // A Refresh header comes before any in the page: the page's own do not count then.
    const std::optional<PageRefresh> headerRefresh =
        page.refresh ? parseRefresh(*page.refresh) : std::nullopt;
    const auto refreshing = [&](const PageRefresh& refresh) {
        const RefreshStep step = refreshStep(refresh, report.url);
        if (!step.error.empty()) report.error = step.error;
        if (onward) *onward = step.to;
        return !step.error.empty() || step.to;
    };
    if (headerRefresh && refreshing(*headerRefresh)) return true;
    std::vector<std::string> headerRobots;
    for (const std::string& value : page.robotsHeaders)
        for (std::string& d : robotsHeaderDirectives(value)) headerRobots.push_back(std::move(d));
    // A picture, a text or a file a browser would not show as a web page holds no link: it is
    // not parsed at all.
    if (std::string type = computedPageType(page.contentType, page.body, page.noSniff);
        !holdsLinks(type)) {
        decideLive(report, PageReading{}, headerRobots, question);
        report.contentType = std::move(type);
        if (!report.href) wallInstead(report, page, PageReading{});
        return true;
    }
    const PageRead read = readBody(page, report.url, reader, &report.charset);
    if (read.stopped) return false;
    if (!read.reading) {
        report.error = read.error;
        return true;
    }
    if (!headerRefresh && read.reading->refresh && refreshing(*read.reading->refresh)) return true;
    decideLive(report, *read.reading, headerRobots, question);
    // A page with a link to the site is read whatever marks it carries.
    if (!report.href) wallInstead(report, page, *read.reading);
    return true;
}

}  // namespace veldorik
