#pragma once

#include <QString>
#include <string>

#include "run/RunPlan.h"

namespace veldorik {

// What the window says of a run prepareRun refused: the history's file, or a deferred run's
// journal in `folder` (the window's folder of journals).
QString runRefusalText(const RunRefusal& refused, const std::string& folder);

}  // namespace veldorik
