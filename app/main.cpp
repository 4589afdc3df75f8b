#include <QApplication>

#include "Project1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    return veldorik::startProgram(app);
}
