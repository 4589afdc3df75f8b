#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "live/LiveReport.h"
#include "live/LiveVerdict.h"
#include "live/PageFetch.h"
#include "live/PageReader.h"
#include "live/RobotsFetch.h"
#include "render/PageRenderer.h"

namespace veldorik {

class StopFlag;

// The live check of a row: fetched, read and judged.
struct LiveOutcome {
    LiveReport report;
    bool stopped = false;  // a stop cut the fetch or the reading short: no verdict, and not the
                           // row's failure
};

// Whether a link to the user's site is on a donor page now, and whether Yandex can count it.
class LiveCheck {
public:
    LiveCheck(std::vector<LiveTarget> targets, FetchSettings settings = {},
              const StopFlag* stop = nullptr, ReaderSettings reading = {});

    void setProxy(const std::string& host, int port);

    // The robot's view: each page fetched a second time as YandexBot and the readings compared,
    // and robots.txt fetched as YandexBot too. Off unless asked (before the first check).
    void setRobotView(bool on);
    bool robotView() const { return m_robotFetcher != nullptr; }

    // Evidence of losses: a page whose verdict is a loss keeps its bytes and headers in its
    // report (LiveReport::evidence). Off unless asked.
    void keepEvidence(bool on) { m_keepEvidence = on; }
    // Each page with a verdict also rendered by the browser engine (live/RenderedVerdict.h),
    // in the renderer program started here: empty, or why it cannot start (then rendering
    // stays off). Before the first check.
    std::string setRendering(RendererSettings settings);
    PageRenderer* renderer() { return m_renderer.get(); }

    // With rendering: a PNG of each rendered page kept in `dir` (live/RenderShots.h), for every
    // row or only for those whose link is not plainly there.
    void setScreenshots(std::string dir, bool lossesOnly);
    // The picture of the page the last check rendered, for the row of line `line`, when one is
    // to be kept: its file's name goes to report.render.
    void keepScreenshot(LiveReport& report, std::size_t line);

    // `page` as the list gives it, or a table's donor as written; `anchor` the row's anchor line
    // (empty: any link will do); `acceptor` the row's own target as parseAcceptor reads it
    // (empty: the targets given here). An acceptor that names no host fails the check unfetched.
    LiveOutcome check(std::string_view page, std::string_view anchor, bool quoted,
                      std::string_view acceptor = {});

    // Whether a row with this acceptor (empty: none of its own) has a target to look for.
    bool hasTarget(std::string_view acceptor) const;

private:
    // Fetches `page` with `fetcher` and judges it into `outcome`; false when a stop cut it short.
    bool fetchAndJudge(PageFetcher& fetcher, std::string_view page, const LiveQuestion& question,
                       LiveOutcome& outcome);
    // Asks robots.txt of the page the link was found on; false when a stop cut it short.
    bool askRobotsTxt(LiveReport& report);
    // Renders the report's page and joins what it shows; false when a stop cut it short.
    bool renderInto(LiveReport& report, const LiveQuestion& question);

    std::vector<LiveTarget> m_targets;
    FetchSettings m_settings;
    const StopFlag* m_stop;
    PageFetcher m_fetcher;
    PageReader m_reader;
    std::unique_ptr<PageFetcher> m_robotFetcher;  // with the robot's view only
    std::unique_ptr<RobotsCache> m_robotsTxt;
    std::unique_ptr<PageRenderer> m_renderer;  // with rendering only
    std::string m_shotsDir;                    // empty: no pictures
    bool m_shotsOfLosses = false;
    std::string m_proxyHost;
    int m_proxyPort = 0;
    bool m_keepEvidence = false;
};

// The failure of a row whose acceptor names no host: "акцептор не понят: " and the acceptor.
inline constexpr std::string_view kBadAcceptor = "акцептор не понят: ";

// The character set of a page that names none and is not UTF-8.
inline constexpr std::string_view kUnnamedCharset = "windows-1251";
// How far into a page a <meta> naming its encoding counts.
inline constexpr std::size_t kMetaScanBytes = 1024;

// The verdict of a fetched page (an answer came: report.status is set), read by `reader`, filled
// into `report`; a status other than 2xx, 404 and 410, or a page the reader could not read, is
// the report's error; an answer that is a bot wall's (BotWalls.h) and has no link to the site
// is the wall's failure. A refresh of the page with a small delay (a Refresh header, else its
// <meta http-equiv="refresh">) is no verdict: its address is left in `onward` (when given), to
// be fetched as a redirect. False when a stop ended the reading.
bool judgePage(LiveReport& report, const FetchedPage& page, const LiveQuestion& question,
               PageReader& reader, std::optional<std::string>* onward = nullptr);

}  // namespace veldorik
