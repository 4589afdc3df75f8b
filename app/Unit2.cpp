/*
 * Hands FixedDialog the wording, geometry and lone OK button of the bad proxy address error.
 */
#include "Unit2.h"

namespace veldorik {

TForm2::TForm2(QWidget* parent)
    : FixedDialog({"Form2", QStringLiteral("Ошибка"), QStringLiteral("Неверный адрес прокси"),
                   {48, 16, 146, 13}, {399, 174}, {{Kind::Ok, 82}}},
                  parent) {}

}  // namespace veldorik
