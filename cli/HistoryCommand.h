#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace veldorik {
class HistoryStore;
}

namespace veldorik::cli {

// Opens the history at `path`, which is there, to read it: where its folder cannot be written,
// as a snapshot of the file (told on standard error), since SQLite cannot read it there with
// locks. Throws HistoryError.
std::unique_ptr<HistoryStore> openHistoryToRead(const std::string& path);

// The time that `--since TEXT` of `command` names (an isoUtc time); ends the program with a
// usage error when TEXT is no date.
std::string sinceOption(const std::string& text, std::string_view command);

// "veldorik-check history [options]": the latest check of every page, anchor and mode with its
// previous verdicts, from the history file. `argv[0]` is "history". Returns the exit status.
int historyCommand(int argc, char** argv);

}  // namespace veldorik::cli
