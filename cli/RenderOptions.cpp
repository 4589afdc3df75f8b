/*
 * Takes the rendering options from the command line to a running renderer. Parsing only records
 * them in Options; the later steps warn about those without effect, refuse to render as root, and
 * prepare the screenshot folder and the renderer. Each step that can fail prints its own message
 * and returns false, leaving it to the caller to stop.
 */
#include "RenderOptions.h"

#include <unistd.h>

#include <filesystem>
#include <iostream>

#include "ExitStatus.h"
#include "live/LiveCheck.h"

namespace veldorik::cli {

// `value` is called only for the two options that take one, so --render leaves the next argument
// alone.
bool parseRenderOption(const std::string& arg, const std::function<std::string()>& value,
                       Options& o) {
    if (arg == "--render") {
        o.render = true;
    } else if (arg == "--screenshots") {
        o.screenshotsDir = value();
        if (o.screenshotsDir->empty()) usageError("--screenshots is empty");
    } else if (arg == "--screenshots-of") {
        const std::string which = value();
        if (which != "all" && which != "losses")
            usageError("--screenshots-of is all or losses, not '" + which + "'");
        o.screenshotsOfLosses = which == "losses";
    } else {
        return false;
    }
    return true;
}

void warnUnusedRenderOptions(const Options& o) {
    if (!o.live && o.render)
        std::cerr << "veldorik-check: warning: --render is used only with --live\n";
    // Screenshots need both --live and --render, so without --live this warning appears even when
    // --render was given.
    if (!(o.live && o.render) && o.screenshotsDir)
        std::cerr << "veldorik-check: warning: --screenshots is used only with --render\n";
}

bool renderingAllowed(const Options& o) {
    // Root is refused only when rendering would really happen; a --render without --live passes
    // here.
    if (!o.live || !o.render || ::geteuid() != 0) return true;
    std::cerr << "veldorik-check: --render does not run as root: the browser engine keeps its "
                 "sandbox on; run the check as an ordinary user\n";
    return false;
}

bool startRendering(const Options& o, LiveCheck& live) {
    if (!o.render) return true;
    if (o.screenshotsDir) {
        std::error_code error;
        std::filesystem::create_directories(*o.screenshotsDir, error);
        // A folder that already exists is no error to create_directories, so write access is
        // tested separately.
        if (error || ::access(o.screenshotsDir->c_str(), W_OK) != 0) {
            std::cerr << "veldorik-check: --screenshots: cannot write to the folder "
                      << *o.screenshotsDir << "\n";
            return false;
        }
    }
    const std::string error = live.setRendering({});
    if (!error.empty()) {
        std::cerr << "veldorik-check: --render: the page renderer does not start: " << error
                  << "\n";
        return false;
    }
    if (o.screenshotsDir) live.setScreenshots(*o.screenshotsDir, o.screenshotsOfLosses);
    return true;
}

}  // namespace veldorik::cli
