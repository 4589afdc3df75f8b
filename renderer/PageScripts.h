#pragma once

#include <QString>

namespace veldorik::renderer {

// The watch put into every document as it is created, in a world of its own (the page's
// scripts neither see nor change it): the time of the document's last change (a
// MutationObserver) and of the last resource that came (a PerformanceObserver).
QString watchScript();

// How long ago, in milliseconds, the document or its resources last changed (the watch's
// record); a number.
QString quietScript();

// Every link of the rendered document, as JSON: {"width", "height", "links": [{"href", "text",
// "rel", "hidden", "box": [x, y, w, h], "noscript"}]}. "hidden" is empty for a link a person
// can see, else what hides it; only links to the hosts of a variable veldorikHosts set before
// the script (when set and not empty) are judged, the others read as shown. Links written
// inside <noscript> (text to a page with scripts on) are read from it and count as hidden.
QString linksScript();

}  // namespace veldorik::renderer
