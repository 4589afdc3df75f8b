#pragma once

namespace veldorik::cli {

// Writes the checker's help (its options, verdicts, history and exit statuses) to standard output.
void printHelp();
// Writes the help of "veldorik-check report" to standard output.
void printReportHelp();

}  // namespace veldorik::cli
