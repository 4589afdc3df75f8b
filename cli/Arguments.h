#pragma once

#include "CheckOptions.h"

namespace veldorik::cli {

// The checker's command line read into its options, the lists named and the options checked
// against each other, with the warnings of options that do nothing said. -h and --version are
// answered here and end the process; a usage error exits with its status, saying why.
Options parseArguments(int argc, char** argv);

}  // namespace veldorik::cli
