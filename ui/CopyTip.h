#pragma once

#include <QString>

#include "output/RowOutput.h"

namespace veldorik {

// What the tip of an index cell says of Yandex's copy of the page: "копия Яндекса от
// 08.12.2025" (a local date), and on the link's cell the copy's disagreement with the live
// page and whether the row's loss came within its warranty ("ссылка потеряна в гарантийный
// срок (гарантия до 31.12.2099)"); empty when the row's answers dated no copy, nothing
// disagrees and nothing was lost under a warranty.
QString copyTip(const RowReport& report, bool linkCell);

}  // namespace veldorik
