#include "live/RenderedVerdict.h"

#include "live/RobotView.h"
#include "live/Words.h"

namespace veldorik {

namespace {

PageReading readingOf(const RenderedPage& page, const LiveReport& source) {
    PageReading reading;
    reading.canonical = source.canonical;
    for (const RenderedLink& each : page.links) {
        PageLink link;
        link.href = each.href;
        link.resolved = each.href.starts_with("http://") || each.href.starts_with("https://");
        link.text = collapseSpaces(each.text);
        link.rel = each.rel;
        reading.links.push_back(std::move(link));
    }
    return reading;
}

// The rendered link the verdict is about: of those with its address and text, one a person
// can see when there is one.
const RenderedLink* decidingLink(const RenderedPage& page, const LiveReport& rendered) {
    if (!rendered.href) return nullptr;
    const RenderedLink* found = nullptr;
    for (const RenderedLink& link : page.links) {
        if (link.href != *rendered.href) continue;
        if (rendered.anchor && shownText(collapseSpaces(link.text)) != *rendered.anchor) continue;
        if (link.hiddenBy.empty()) return &link;
        if (!found) found = &link;
    }
    if (found) return found;
    for (const RenderedLink& link : page.links)
        if (link.href == *rendered.href) return &link;
    return nullptr;
}

}  // namespace

bool rendersPage(const LiveReport& report) {
    return !report.failed() && !report.contentType && report.status >= 200 &&
           report.status <= 299 && !report.verdict.empty();
}

void joinRendered(LiveReport& report, const RenderedPage& page, const LiveQuestion& question) {
    LiveReport rendered;
    rendered.url = report.url;
    decideLive(rendered, readingOf(page, report), report.robots, question);
    RenderNote note;
    note.verdict = rendered.verdict;
    note.waitedMs = page.waitedMs;
    note.budgetReached = page.budgetReached;
    note.height = page.height;
    if (const RenderedLink* link = decidingLink(page, rendered)) {
        note.hiddenBy = link->hiddenBy;
        if (!link->noscript) note.box = link->box;
    }
    const bool inSource = linkOnPage(report.verdict), inRender = linkOnPage(rendered.verdict);
    if (inSource && inRender) {
        if (!note.hiddenBy.empty()) addVerdictPart(report.verdict, kHiddenLink);
    } else if (inRender) {
        report.verdict = rendered.verdict;
        report.links = rendered.links;
        report.href = rendered.href;
        report.anchor = rendered.anchor;
        report.rel = rendered.rel;
        report.inNoindex = false;
        addVerdictPart(report.verdict, kOnlyAfterScripts);
        if (!note.hiddenBy.empty()) addVerdictPart(report.verdict, kHiddenLink);
    } else if (inSource) {
        addVerdictPart(report.verdict, kRemovedByScript);
    }
    report.render = std::move(note);
}

void renderFailed(LiveReport& report, const std::string& why) {
    RenderNote note;
    note.error = why;
    report.render = std::move(note);
}

}  // namespace veldorik
