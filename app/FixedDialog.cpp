/*
 * Builds a small modal dialog from a Layout: a bold label and a row of buttons, each of which
 * closes the dialog with its own result code. The constructor makes the widgets and notes which
 * button stands for cancelling, showEvent finishes what waits for the first showing, and
 * keyPressEvent turns keys into clicks or focus moves. Both the clicks and reject() end in done(),
 * whose code ShowModal returns.
 */
#include "FixedDialog.h"

#include <QKeyEvent>

#include "ShellDialogs.h"

namespace veldorik {

FixedDialog::FixedDialog(const Layout& layout, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_place(layout.screenPlace) {
    setObjectName(QString::fromLatin1(layout.objectName));
    setWindowTitle(layout.caption);
    setFixedSize(237, 105);
    move(m_place);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);
    if (parent) setFont(parent->font());

    Label1 = new QLabel(layout.label, this);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont bold = font();
    bold.setBold(true);
    Label1->setFont(bold);
    Label1->setGeometry(layout.labelGeometry);
    // A label at x 60, 100 wide, has its centre at 109; text needing 120 pixels moves it to x 49,
    // so it grows evenly to both sides.
    if (Label1->sizeHint().width() > Label1->width()) {
        // Keep the text whole and centred where the font is wider than the one it was drawn with.
        const int width = Label1->sizeHint().width();
        Label1->setGeometry(layout.labelGeometry.center().x() - width / 2,
                            layout.labelGeometry.y(), width, layout.labelGeometry.height());
    }

    for (const auto& [kind, left] : layout.buttons) {
        auto* button = new QPushButton(this);
        button->setGeometry(left, 40, 75, 25);
        button->setAutoDefault(true);
        int result = ShellDialogs::kResultOk;
        switch (kind) {
            case Kind::Ok:
                button->setText(QStringLiteral("OK"));
                m_pictures.emplace_back(button, QStyle::SP_DialogOkButton);
                button->setDefault(true);
                break;
            case Kind::Yes:
                button->setText(QStringLiteral("&Yes"));
                m_pictures.emplace_back(button, QStyle::SP_DialogYesButton);
                button->setDefault(true);
                result = ShellDialogs::kResultYes;
                break;
            case Kind::No:
                button->setText(QStringLiteral("&No"));
                m_pictures.emplace_back(button, QStyle::SP_DialogNoButton);
                result = ShellDialogs::kResultNo;
                m_cancel = button;
                break;
        }
        // The lambda keeps its own copy of result, so each button closes with the code of its kind
        // although the variable belongs to one turn of the loop.
        connect(button, &QPushButton::clicked, this, [this, result] { done(result); });
        // The first button of the layout becomes BitBtn1, which showEvent focuses, so a layout
        // needs at least one.
        if (!BitBtn1) {
            BitBtn1 = button;
            button->setObjectName(QStringLiteral("BitBtn1"));
        } else {
            BitBtn2 = button;
            button->setObjectName(QStringLiteral("BitBtn2"));
        }
    }
}

int FixedDialog::ShowModal() { return exec(); }

void FixedDialog::showEvent(QShowEvent* event) {
    for (const auto& [button, picture] : m_pictures) button->setIcon(style()->standardIcon(picture));
    // With the list emptied, a second showing sets no icons again.
    m_pictures.clear();
    QDialog::showEvent(event);
    // Comes after the base handler, which can place a dialog itself, so that m_place wins.
    move(m_place);
    BitBtn1->setFocus(Qt::OtherFocusReason);
}

void FixedDialog::keyPressEvent(QKeyEvent* event) {
    const bool plain = (event->modifiers() & ~(Qt::AltModifier | Qt::KeypadModifier)) == 0;
    switch (event->key()) {
        case Qt::Key_Escape:
            if (m_cancel) m_cancel->click();
            return;  // nothing to cancel in a dialog with OK alone
        case Qt::Key_Y:
        case Qt::Key_N:
            // The accelerator letters work typed alone as well as with Alt.
            for (QPushButton* b : {BitBtn1, BitBtn2}) {
                // Index 1 is the letter after the ampersand: 'Y' in "&Yes", 'N' in "&No". In "OK"
                // it is 'K', which neither key matches. With Ctrl or Shift held, plain is false
                // and the key goes to the base class.
                if (plain && b && b->text().at(1).toUpper() == QChar(event->key())) {
                    b->click();
                    return;
                }
            }
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            focusNextPrevChild(false);
            return;
        case Qt::Key_Right:
        case Qt::Key_Down:
            focusNextPrevChild(true);
            return;
        default:
            break;
    }
    QDialog::keyPressEvent(event);
}

// QDialog's own reject() would close with 0; callers expect the ShellDialogs codes.
void FixedDialog::reject() { done(ShellDialogs::kResultCancel); }

}  // namespace veldorik
