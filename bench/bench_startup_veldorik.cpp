// The program's start-up, as main() does it, reporting the moment of the main window's first
// paint (CLOCK_REALTIME, ns) and, once settled, its resident size and whether the window that
// painted first is still the one on the screen (kept 1) or was made again (kept 0).
#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "FirstPaint.h"
#include "Project1.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    veldorik::MainWindowSettings settings;
    if (argc > 1) settings.authorPage = QUrl(QString::fromLatin1(argv[1]));  // keep it on loopback
    veldorik::bench::FirstPaintWatch watch([](QWidget* window) {
        const WId first = window->winId();
        veldorik::bench::reportFirstPaint<QApplication>();
        QTimer::singleShot(2000, window, [window, first] {
            std::printf("kept %d\n", window->winId() == first ? 1 : 0);
            std::fflush(stdout);
        });
    });
    return veldorik::startProgram(app, settings, [&](veldorik::Application& windows) {
        windows.Form1->installEventFilter(&watch);
    });
}
