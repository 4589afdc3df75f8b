#pragma once

#include "base/Message.h"

#include <cstddef>
#include <optional>
#include <string>

namespace veldorik {

// The results grid counts its rows in int, one row for each line of the page list below its
// header row: the longest page list it can show.
std::size_t maxPageLines();

// Why a page list of `lineCount` lines cannot be checked (it would not fit the grid, and its row
// numbers would wrap round); nullopt when it fits.
std::optional<Message> tooManyLines(std::size_t lineCount);

}  // namespace veldorik
