// The program's own start-up (main() as shipped, with the author's page on loopback, since tests
// talk to loopback only), telling the test on standard output which native window it painted
// first ("painted <id>") and which one shows the loaded page ("loaded <id>"). The test then closes
// that window as a window manager does, and the process must end by itself.
#include <QApplication>
#include <QTimer>

#include <cstdio>

#include "BrowserPanel.h"
#include "FirstPaint.h"
#include "Project1.h"

namespace {

void tell(const char* what, WId id) {
    std::printf("%s %llu\n", what, static_cast<unsigned long long>(id));
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) return 2;
    veldorik::MainWindowSettings settings;
    settings.authorPage = QUrl(QString::fromLocal8Bit(argv[1]));
    const QString title = QString::fromLocal8Bit(argv[2]);
    veldorik::bench::FirstPaintWatch watch([](QWidget* window) { tell("painted", window->winId()); });
    return veldorik::startProgram(app, settings, [&](veldorik::Application& windows) {
        veldorik::TForm1* form = windows.Form1.get();
        form->installEventFilter(&watch);
        auto* poll = new QTimer(form);
        poll->setInterval(20);
        QObject::connect(poll, &QTimer::timeout, form, [form, poll, title] {
            if (!form->browser() || form->browser()->title() != title) return;
            poll->stop();
            tell("loaded", form->winId());
        });
        poll->start();
    });
}
