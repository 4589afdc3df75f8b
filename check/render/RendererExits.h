#pragma once

// What the renderer program (veldorik-page-renderer) and the side that starts it agree on
// beside the frames' JSON: how it says why it ended.

namespace veldorik {

// It was started by root: Chromium, with its sandbox on, ends any such process at once, and the
// sandbox is never turned off.
inline constexpr int kRendererUnderRoot = 5;
// It was started with arguments it does not take.
inline constexpr int kRendererBadArguments = 2;
// Its input told something that is no request.
inline constexpr int kRendererBadRequest = 4;

}  // namespace veldorik
