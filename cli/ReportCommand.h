#pragma once

namespace veldorik::cli {

// "veldorik-check report [options] -o FILE.xlsx": the report workbook made from the history
// alone, of the latest check of every page, anchor, mode and acceptor. `argv[0]` is "report".
// Returns the exit status.
int reportCommand(int argc, char** argv);

}  // namespace veldorik::cli
