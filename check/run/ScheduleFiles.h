#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace veldorik {

// Where a schedule keeps what it runs with: a folder of the data folder, private to the user
// (0700), for the copies of the lists, the key, the notifications' settings, the results and the
// last run's summary; and the user's folder of systemd units.
struct SchedulePlaces {
    std::string folder;       // dataFolder()/schedule
    std::string unitsFolder;  // $XDG_CONFIG_HOME/systemd/user, or ~/.config/systemd/user
    std::string file(std::string_view name) const { return folder + "/" + std::string(name); }
    std::string unit(std::string_view suffix) const;  // veldorik-schedule.<suffix> there
};
// Empty places when there is no home folder.
SchedulePlaces schedulePlaces();

// Writes `content` as the file `path`, readable by the user alone (0600) however the umask is
// set: under a temporary name in its folder, synced and renamed over the earlier file, so the
// file is whole or as it was. False, `error` said, when it cannot be written.
bool writePrivateFile(const std::string& path, std::string_view content, std::string& error);

// The checker program beside the running one (as installed), else the one this build made;
// empty when neither is there.
std::string checkerProgram();

// The last line of the last run's standard error that says something: the checker's summary,
// or the message it ended with; nullopt when there was no run yet.
std::optional<std::string> lastRunSummary(const std::string& lastRunFile);

}  // namespace veldorik
