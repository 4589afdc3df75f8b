#pragma once

#include <QJsonObject>
#include <functional>

class QWebEngineView;

namespace veldorik::renderer {

// The tallest picture taken of a page, in pixels; a taller page is cut there.
inline constexpr int kMaxShotHeight = 6000;

// Takes the picture a request asks for ({"path": PNG to write, "height": the page's height,
// "box": [x, y, w, h] of the link to outline, or none}): the view made as tall as the page (at
// most kMaxShotHeight), grabbed once a frame of that size has been drawn, the box outlined, the
// PNG written. `done` gets {"saved": true} or {"error": why}.
void takeShot(QWebEngineView& view, const QJsonObject& request,
              const std::function<void(const QJsonObject&)>& done);

}  // namespace veldorik::renderer
