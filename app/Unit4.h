#pragma once

#include "FixedDialog.h"

namespace veldorik {

// "Непорядок": the probe through the proxy failed.
class TForm4 final : public FixedDialog {
    Q_OBJECT

public:
    explicit TForm4(QWidget* parent = nullptr);
};

}  // namespace veldorik
