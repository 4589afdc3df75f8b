#pragma once

#include <QString>

namespace veldorik {

// How the main window speaks to the user outside itself: the four small modal dialogs and the
// error box. The application shell implements it; the window only asks.
class ShellDialogs {
public:
    // SaveResults asks, as the window closes, whether to save results not saved yet: Yes, No
    // or Cancel.
    enum class Dialog { BadProxyAddress, ProxyAlive, ProxyDead, ConfirmClear, SaveResults };

    // The results a modal dialog ends with.
    static constexpr int kResultOk = 1;
    static constexpr int kResultCancel = 2;
    static constexpr int kResultYes = 6;
    static constexpr int kResultNo = 7;

    virtual ~ShellDialogs() = default;
    // Shows the dialog modally and returns its result.
    virtual int showDialog(Dialog dialog) = 0;
    // Shows a failure's message in the error box.
    virtual void showError(const QString& message) = 0;
};

}  // namespace veldorik
