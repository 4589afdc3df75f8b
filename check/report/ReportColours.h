#pragma once

#include <cstdint>
#include <string_view>

namespace veldorik {

// What a verdict means to the webmaster, as the report colours it in its cells and charts:
// green the link or page counted, amber counted with a "но", red lost or missing, grey not
// checked (no verdict, a failure, a stop, a copy older than the placement).
enum class Meaning { Counted, CountedBut, Lost, NotChecked };

Meaning verdictMeaning(std::string_view verdict);

// The light fill of a cell of that meaning, and the stronger colour of its slice or line in a
// chart, as 0xRRGGBB.
std::uint32_t cellColour(Meaning meaning);
std::uint32_t chartColour(Meaning meaning);

}  // namespace veldorik
