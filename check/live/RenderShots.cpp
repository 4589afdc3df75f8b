/*
 * Names and takes the pictures of rendered pages: keepScreenshot picks the rows, asks the renderer
 * for a file and records in the report's note either the picture or the error.
 */
#include "live/RenderShots.h"

#include <ctime>
#include <filesystem>

#include "live/LiveCheck.h"
#include "live/LiveVerdict.h"

namespace veldorik {

std::string screenshotName(std::size_t line, std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm utc{};
    ::gmtime_r(&seconds, &utc);
    char stamp[32];
    // The stamp takes 16 characters and the final zero, so the buffer holds it.
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    return "row-" + std::to_string(line) + "-" + stamp + ".png";
}

bool screenshotOfLoss(const LiveReport& report) { return report.verdict != kLinkPresent; }

void LiveCheck::setScreenshots(std::string dir, bool lossesOnly) {
    m_shotsDir = std::move(dir);
    m_shotsOfLosses = lossesOnly;
}

void LiveCheck::keepScreenshot(LiveReport& report, std::size_t line) {
    // A note without an error must already be there: joinRendered leaves such a note, renderFailed
    // one with its error set.
    if (!m_renderer || m_shotsDir.empty() || !report.render || !report.render->error.empty())
        return;
    if (m_shotsOfLosses && !screenshotOfLoss(report)) return;
    RenderNote& note = *report.render;
    const std::string name = screenshotName(line, std::chrono::system_clock::now());
    const std::string path = (std::filesystem::path(m_shotsDir) / name).string();
    const std::string error = m_renderer->shoot(path, note.height, note.box);
    if (error.empty()) {
        // The note keeps the bare name beside the whole path; renderJson writes only the name.
        note.screenshot = name;
        note.screenshotPath = path;
    } else
        note.error = error;
}

}  // namespace veldorik
