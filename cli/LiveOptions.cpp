/*
 * Turns the live-check options of the command line into fields of Options and, once parsing is
 * over, into the objects the run uses. parseLiveOption takes one argument at a time and hands what
 * it does not know to the render options, so a false return means that neither group knows it.
 * Whether --live was given is looked at only after parsing, so the options may come in any order.
 * Without it, makeLiveCheck and openEvidenceOrExit create nothing.
 */
#include "LiveOptions.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "ExitStatus.h"
#include "RenderOptions.h"
#include "live/LiveCheck.h"
#include "output/Evidence.h"

namespace veldorik::cli {

bool parseLiveOption(const std::string& arg, const std::function<std::string()>& value,
                     Options& o) {
    if (arg == "--live") {
        o.live = true;
    } else if (arg == "--target") {
        const std::string site = value();
        const std::optional<LiveTarget> target = parseTarget(site);
        // The dereference at the push below relies on usageError ending the program.
        if (!target) usageError("--target wants a site (HOST or HOST/PATH), not '" + site + "'");
        // Tested before the push: the target numbered kMaxTargets is still taken and the next one
        // refused. A site given twice counts twice.
        if (o.targets.size() == kMaxTargets)
            usageError("--target can be given at most " + std::to_string(kMaxTargets) + " times");
        o.targets.push_back(*target);
    } else if (arg == "--user-agent") {
        o.userAgent = value();
        if (o.userAgent.empty()) usageError("--user-agent is empty");
        // The cast matters where char is signed: the bytes of "é" (0xC3 0xA9) would be negative
        // there, so below 0x20, and be refused.
        if (std::any_of(o.userAgent.begin(), o.userAgent.end(),
                        [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }))
            usageError("--user-agent wants one line of text without control characters");
    } else if (arg == "--robot-view") {
        o.robotView = true;
    } else if (arg == "--evidence") {
        o.evidenceFolder = value();
        if (o.evidenceFolder->empty()) usageError("--evidence is empty");
    } else if (!parseRenderOption(arg, value, o)) {
        return false;
    }
    return true;
}

void warnUnusedLiveOptions(const Options& o) {
    if (!o.live && !o.targets.empty())
        std::cerr << "veldorik-check: warning: --target is used only with --live\n";
    if (!o.live && !o.userAgent.empty())
        std::cerr << "veldorik-check: warning: --user-agent is used only with --live\n";
    if (!o.live && o.robotView)
        std::cerr << "veldorik-check: warning: --robot-view is used only with --live\n";
    if (!o.live && o.evidenceFolder)
        std::cerr << "veldorik-check: warning: --evidence is used only with --live\n";
    warnUnusedRenderOptions(o);
}

bool makeLiveCheck(const Options& options, const StopFlag& stop, std::optional<LiveCheck>& live) {
    // True here means only that nothing failed; `live` stays as it was, so the caller must test
    // `live` itself.
    if (!options.live) return true;
    FetchSettings fetch;
    // A variable set to nothing counts as unset, and `fetch` keeps its own default.
    if (const char* ca = std::getenv("SSL_CERT_FILE"); ca && *ca) fetch.caFile = ca;
    if (!options.userAgent.empty()) fetch.userAgent = options.userAgent;
    live.emplace(options.targets, std::move(fetch), &stop);
    if (options.robotView) live->setRobotView(true);
    live->keepEvidence(options.evidenceFolder.has_value());
    // Comes last, when the check has its other settings. On a false return `live` still holds the
    // check.
    return startRendering(options, *live);
}

std::unique_ptr<EvidenceFolder> openEvidenceOrExit(const Options& options) {
    if (!options.live || !options.evidenceFolder) return nullptr;
    auto opened = EvidenceFolder::open(*options.evidenceFolder);
    if (const std::string* why = std::get_if<std::string>(&opened)) {
        std::cerr << "veldorik-check: --evidence " << *options.evidenceFolder << ": " << *why
                  << "\n";
        std::exit(kExitUsage);
    }
    // A unique_ptr cannot be copied, so it is moved out of the variant; the caller then owns the
    // folder.
    return std::get<std::unique_ptr<EvidenceFolder>>(std::move(opened));
}

}  // namespace veldorik::cli
