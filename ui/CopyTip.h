#pragma once

#include <QString>

#include "output/RowOutput.h"

namespace veldorik {

// What the tip of an index cell says of Yandex's copy of the page: "копия Яндекса от
// 08.12.2025" (a local date), and on the link's cell the copy's disagreement with the live
// page; empty when the row's answers dated no copy and nothing disagrees.
QString copyTip(const RowReport& report, bool linkCell);

}  // namespace veldorik
