#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "live/LiveReport.h"

namespace veldorik {

// The name of a rendered page's picture: the row's line and the time it was taken, in UTC
// ("row-12-20270103T101500Z.png").
std::string screenshotName(std::size_t line, std::chrono::system_clock::time_point when);

// Whether a row's picture is kept when only losses are: its link is not plainly on the page
// (any verdict but "есть", a failure included).
bool screenshotOfLoss(const LiveReport& report);

}  // namespace veldorik
