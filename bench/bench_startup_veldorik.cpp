// The program's start-up, as main() does it, reporting the moment of the main window's first
// paint (CLOCK_REALTIME, ns) and, once settled, its resident size.
#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <ctime>

#include "BenchSupport.h"
#include "Project1.h"

namespace {

class FirstPaint final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            std::printf("paint_ns %lld\n", now.tv_sec * 1000000000LL + now.tv_nsec);
            std::fflush(stdout);
            QTimer::singleShot(3000, [] {
                std::printf("rss_kb %ld\n", veldorik::bench::residentKb());
                QApplication::quit();
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    veldorik::MainWindowSettings settings;
    if (argc > 1) settings.authorPage = QUrl(QString::fromLatin1(argv[1]));  // keep it on loopback
    FirstPaint watch;
    return veldorik::startProgram(app, settings, [&](veldorik::Application& windows) {
        windows.Form1->installEventFilter(&watch);
    });
}
