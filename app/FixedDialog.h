#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStyle>

#include <vector>

namespace veldorik {

// What the four small dialogs share: a fixed outer size, no buttons in the title bar, a fixed
// place on the screen, one bold label, and 75 x 25 buttons with the standard picture of their
// kind. BitBtn1 has the focus when the dialog opens; Enter presses the focused button, Esc the
// cancel button if there is one; a dialog closed any other way ends with Cancel (2).
class FixedDialog : public QDialog {
    Q_OBJECT

public:
    enum class Kind { Ok, Yes, No };

    struct Layout {
        const char* objectName;
        QString caption;
        QString label;
        QRect labelGeometry;
        QPoint screenPlace;
        std::vector<std::pair<Kind, int>> buttons;  // kind and left edge, at top 40
    };

    FixedDialog(const Layout& layout, QWidget* parent);

    // Shows the dialog modally and returns the result it closed with.
    int ShowModal();

    QLabel* Label1 = nullptr;
    QPushButton* BitBtn1 = nullptr;
    QPushButton* BitBtn2 = nullptr;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

public slots:
    void reject() override;

private:
    QPushButton* m_cancel = nullptr;
    QPoint m_place;
    // The buttons' pictures, given when the dialog is first shown: finding them in the icon
    // theme takes the window's start-up several milliseconds, for dialogs that may never open.
    std::vector<std::pair<QPushButton*, QStyle::StandardPixmap>> m_pictures;
};

}  // namespace veldorik
