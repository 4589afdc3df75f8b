#include "ExitStatus.h"

#include <cstdlib>
#include <iostream>

namespace veldorik::cli {

void usageError(const std::string& message, std::string_view command) {
    std::cerr << command << ": " << message << "\nTry '" << command << " --help'.\n";
    std::exit(kExitUsage);
}

}  // namespace veldorik::cli
