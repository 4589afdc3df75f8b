#pragma once

#include <sys/types.h>

#include <cstddef>

namespace veldorik {

// The resident memory of every process of the process group `group`, in bytes, as /proc tells
// it now (a process that ends while it is read is left out).
std::size_t groupResidentBytes(pid_t group);

}  // namespace veldorik
