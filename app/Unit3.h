#pragma once

#include "FixedDialog.h"

namespace veldorik {

// "Порядок": the proxy answered the probe.
class TForm3 final : public FixedDialog {
    Q_OBJECT

public:
    explicit TForm3(QWidget* parent = nullptr);
};

}  // namespace veldorik
