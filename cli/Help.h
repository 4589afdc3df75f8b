#pragma once

namespace veldorik::cli {

// Writes the checker's help (its options, verdicts, history and exit statuses) to standard output.
void printHelp();

}  // namespace veldorik::cli
