/*
 * Hands FixedDialog the wording, geometry and lone OK button reporting a live proxy.
 */
#include "Unit3.h"

namespace veldorik {

TForm3::TForm3(QWidget* parent)
    : FixedDialog({"Form3", QStringLiteral("Порядок"), QStringLiteral("Живой прокси"),
                   {75, 16, 87, 13}, {398, 174}, {{Kind::Ok, 82}}},
                  parent) {}

}  // namespace veldorik
