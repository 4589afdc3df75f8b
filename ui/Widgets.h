#pragma once

#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

namespace veldorik {

// A control of the program's windows: its designer name (the objectName), its fixed place, and
// the bold face where the layout asks for it.
template <typename W>
W* make(QWidget* parent, const char* name, QRect geometry, bool bold = false) {
    auto* w = new W(parent);
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(geometry);
    if (bold) {
        QFont f = w->font();
        f.setBold(true);
        w->setFont(f);
    }
    return w;
}

}  // namespace veldorik
