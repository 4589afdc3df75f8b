#pragma once

namespace veldorik::cli {

// "veldorik-check history [options]": the latest check of every page, anchor and mode with its
// previous verdicts, from the history file. `argv[0]` is "history". Returns the exit status.
int historyCommand(int argc, char** argv);

}  // namespace veldorik::cli
