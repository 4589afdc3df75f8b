/*
 * Supplies FixedDialog with the clear-the-table question, answered by a Yes or a No button.
 */
#include "Unit5.h"

namespace veldorik {

TForm5::TForm5(QWidget* parent)
    : FixedDialog({"Form5", QStringLiteral("Подтвердите"), QStringLiteral("Очистить табличку?"),
                   {56, 16, 120, 13}, {398, 173}, {{Kind::Yes, 26}, {Kind::No, 122}}},
                  parent) {}

}  // namespace veldorik
