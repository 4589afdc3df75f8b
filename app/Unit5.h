#pragma once

#include "FixedDialog.h"

namespace veldorik {

// "Подтвердите": clear the results grid?
class TForm5 final : public FixedDialog {
    Q_OBJECT

public:
    explicit TForm5(QWidget* parent = nullptr);
};

}  // namespace veldorik
