#pragma once

#include <string_view>

#include "live/LiveReport.h"
#include "live/LiveVerdict.h"
#include "render/PageRenderer.h"

namespace veldorik {

// The verdict parts of the page as people see it (after its scripts, with its styles).
inline constexpr std::string_view kHiddenLink = "скрыта";
inline constexpr std::string_view kOnlyAfterScripts = "только после скриптов";
inline constexpr std::string_view kRemovedByScript = "убрана скриптом";

// Whether a page's live report is one the engine renders: an HTML page read, with a verdict.
bool rendersPage(const LiveReport& report);

// Joins the rendered page into the source's report: the rendered links judged as the source's
// are (the page's robots directives standing), then a link in both whose deciding link a
// person cannot see reads kHiddenLink (and one the source took for hidden that shows does not); one
// in the rendered page only takes the rendered verdict with kOnlyAfterScripts (and kHiddenLink when
// hidden); one in the source only reads kRemovedByScript; the source's verdict stands otherwise.
// report.render keeps what was found.
void joinRendered(LiveReport& report, const RenderedPage& page, const LiveQuestion& question);

// The report's note for a page the engine could not render: the source's verdict stands.
void renderFailed(LiveReport& report, const std::string& why);

}  // namespace veldorik
