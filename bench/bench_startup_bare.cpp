// The baseline: a bare Qt Widgets window, reporting its first paint and resident size as the
// program's start-up benchmark does.
#include <QApplication>
#include <QLabel>


#include "FirstPaint.h"

namespace {

class Window final : public QLabel {
protected:
    void paintEvent(QPaintEvent* event) override {
        QLabel::paintEvent(event);
        if (m_seen) return;
        m_seen = true;
        veldorik::bench::reportFirstPaint<QApplication>();
    }

private:
    bool m_seen = false;
};

}  // namespace

int main(int argc, char** argv) {
    // --share-gl: with the shared OpenGL context that a window with a browser panel needs.
    if (argc > 1 && QByteArray(argv[1]) == "--share-gl")
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    Window window;
    window.setText(QStringLiteral("bare"));
    window.resize(868, 482);
    window.show();
    return QApplication::exec();
}
