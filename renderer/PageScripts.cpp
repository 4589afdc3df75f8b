#include "PageScripts.h"

#include <QFile>

namespace veldorik::renderer {

namespace {

// A script built into the program (watch.js, links.js beside this file).
QString builtIn(const QString& name) {
    QFile file(":/scripts/" + name);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

QString watchScript() { return builtIn("watch.js"); }

QString quietScript() {
    return QStringLiteral(
        "window.__veldorikWatch ? performance.now() - window.__veldorikWatch.last : 0");
}

QString linksScript() { return builtIn("links.js"); }

}  // namespace veldorik::renderer
