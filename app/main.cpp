#include <QApplication>

#include "Project1.h"

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);  // wanted by the browser panel
    QApplication app(argc, argv);
    return veldorik::startProgram(app);
}
