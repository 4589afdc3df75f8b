/*
 * Corrects the verdict read from a page's source by what the page shows once rendered.
 * joinRendered turns the rendered links into a reading, has decideLive judge it, finds the
 * deciding link to learn whether it is hidden, and then changes the source's verdict according to
 * where the link was found. The outcome goes into report.render, which renderFailed fills instead
 * when there was no rendering.
 */
#include "live/RenderedVerdict.h"

#include <algorithm>

#include "live/RobotView.h"
#include "live/Words.h"

namespace veldorik {

namespace {

PageReading readingOf(const RenderedPage& page, const LiveReport& source) {
    PageReading reading;
    // Only the canonical address comes from the source here; joinRendered passes the source's
    // robots directives to decideLive separately.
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
    // The first visible match ends the search; otherwise the first hidden match is taken, and
    // failing that the first link with the address, whatever its text.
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

// The verdict without its part kHiddenLink (the source's reading of the link's own styles): the
// rendered page tells whether it shows.
void dropHiddenPart(std::string& verdict) {
    if (!hasVerdictPart(verdict, kHiddenLink)) return;
    std::string kept;
    // hasVerdictPart has made sure of the prefix cut off here. "есть, но nofollow, скрыта" gives
    // "есть, но nofollow", while "есть, но скрыта" has no part left and becomes plain "есть".
    const std::string_view parts = std::string_view(verdict).substr(kLinkPresentBut.size());
    for (std::size_t at = 0; at <= parts.size();) {
        const std::size_t end = std::min(parts.find(", ", at), parts.size());
        const std::string_view part = parts.substr(at, end - at);
        if (part != kHiddenLink) kept += (kept.empty() ? "" : ", ") + std::string(part);
        at = end + 2;
    }
    verdict = kept.empty() ? std::string(kLinkPresent) : std::string(kLinkPresentBut) + kept;
}

void addHiddenPart(std::string& verdict) {
    // addVerdictPart does not look for repeats, so the part is checked for first.
    if (!hasVerdictPart(verdict, kHiddenLink)) addVerdictPart(verdict, kHiddenLink);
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
        // For a noscript link the note's box stays at its default, and keepScreenshot hands that
        // to the renderer.
        if (!link->noscript) note.box = link->box;
    }
    const bool inSource = linkOnPage(report.verdict), inRender = linkOnPage(rendered.verdict);
    if (inSource && inRender) {
        if (note.hiddenBy.empty())
            dropHiddenPart(report.verdict);
        else
            addHiddenPart(report.verdict);
    } else if (inRender) {
        report.verdict = rendered.verdict;
        report.links = rendered.links;
        report.href = rendered.href;
        report.anchor = rendered.anchor;
        report.rel = rendered.rel;
        report.inNoindex = false;
        // The order of the two calls is the order of the text: a rendered "есть" whose link is
        // hidden becomes "есть, но только после скриптов, скрыта".
        addVerdictPart(report.verdict, kOnlyAfterScripts);
        if (!note.hiddenBy.empty()) addHiddenPart(report.verdict);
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
