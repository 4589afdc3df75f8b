#pragma once

#include <string>

namespace veldorik {

// The program's data folder, shared by the checker and the window (the history of checks, the
// window's deferred queries): $XDG_DATA_HOME/Veldorik, or ~/.local/share/Veldorik when
// XDG_DATA_HOME is unset or not an absolute path; empty when there is no home folder.
std::string dataFolder();

// Makes `folder` private to the user. Missing, it is made, and the folders above it that are
// missing, each 0700. Found open to others (a group or other permission bit) and owned by the
// user, it is made 0700, and `warning` says so (otherwise it is left empty). False, `error`
// said, when it cannot be made.
bool makePrivateFolder(const std::string& folder, std::string& warning, std::string& error);

}  // namespace veldorik
