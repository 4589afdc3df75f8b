// The program's start-up, as main() does it, reporting the moment of the main window's first
// paint (CLOCK_REALTIME, ns) and, once settled, its resident size.
#include <QApplication>


#include "FirstPaint.h"
#include "Project1.h"

namespace {

class FirstPaint final : public QObject {
public:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint && !m_seen) {
            m_seen = true;
            veldorik::bench::reportFirstPaint<QApplication>();
        }
        return false;
    }

private:
    bool m_seen = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    veldorik::MainWindowSettings settings;
    if (argc > 1) settings.authorPage = QUrl(QString::fromLatin1(argv[1]));  // keep it on loopback
    FirstPaint watch;
    return veldorik::startProgram(app, settings, [&](veldorik::Application& windows) {
        windows.Form1->installEventFilter(&watch);
    });
}
