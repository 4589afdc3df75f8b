#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace veldorik {

// The results grid counts its rows in int, one row for each line of the page list below its
// header row: the longest page list it can show.
std::size_t maxPageLines();

// Why a page list of `lineCount` lines cannot be checked (it would not fit the grid, and its row
// numbers would wrap round), in Windows-1251 as the run's other messages; nullopt when it fits.
// Asked before a run starts, with the count as the list gives it.
std::optional<std::string> tooManyLines(std::size_t lineCount);

}  // namespace veldorik
