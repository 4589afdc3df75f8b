#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "CheckOptions.h"

namespace veldorik {
class EvidenceFolder;
class LiveCheck;
class StopFlag;
}  // namespace veldorik

namespace veldorik::cli {

// The options of the live check of the donor pages: --live, --target, --user-agent,
// --robot-view, --evidence. False when `arg` is none of them.
bool parseLiveOption(const std::string& arg, const std::function<std::string()>& value, Options& o);
// The warnings for live options given without --live.
void warnUnusedLiveOptions(const Options& o);
// The live check of the donor pages, made in `live` with --live; false, said, when the renderer
// that --render needs does not start.
bool makeLiveCheck(const Options& options, const StopFlag& stop, std::optional<LiveCheck>& live);
// The folder of --evidence, made private, with --live (else null); one that cannot be made is
// said on standard error and exits 2.
std::unique_ptr<EvidenceFolder> openEvidenceOrExit(const Options& options);

}  // namespace veldorik::cli
