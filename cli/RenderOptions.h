#pragma once

#include <functional>
#include <string>

#include "CheckOptions.h"

namespace veldorik {
class LiveCheck;
}  // namespace veldorik

namespace veldorik::cli {

// The options of rendering: --render, --screenshots DIR, --screenshots-of all|losses. False
// when `arg` is none of them.
bool parseRenderOption(const std::string& arg, const std::function<std::string()>& value,
                       Options& o);
// The warnings for rendering's options given without what they need.
void warnUnusedRenderOptions(const Options& o);
// Whether this process may render at all (not under root); said when not. Before anything is
// begun.
bool renderingAllowed(const Options& o);
// With --render, the renderer started for `live`; false, said, when it does not start.
bool startRendering(const Options& o, LiveCheck& live);

}  // namespace veldorik::cli
