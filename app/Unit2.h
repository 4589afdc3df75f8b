#pragma once

#include "FixedDialog.h"

namespace veldorik {

// "Ошибка": the proxy address has no colon.
class TForm2 final : public FixedDialog {
    Q_OBJECT

public:
    explicit TForm2(QWidget* parent = nullptr);
};

}  // namespace veldorik
