/*
 * Hands FixedDialog the wording, geometry and lone OK button reporting a dead proxy.
 */
#include "Unit4.h"

namespace veldorik {

TForm4::TForm4(QWidget* parent)
    : FixedDialog({"Form4", QStringLiteral("Непорядок"), QStringLiteral("Дохлый прокси"),
                   {75, 16, 93, 13}, {398, 174}, {{Kind::Ok, 82}}},
                  parent) {}

}  // namespace veldorik
