// The baseline of the page-request benchmark: the least Qt program that shows a page, a
// QWebEngineView loading the given URL. It ends a few seconds later.
#include <QApplication>
#include <QTimer>
#include <QWebEngineView>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) return 2;
    QWebEngineView view;
    view.setUrl(QUrl(QString::fromLatin1(argv[1])));
    view.resize(862, 100);
    view.show();
    QTimer::singleShot(4000, &app, &QApplication::quit);
    return QApplication::exec();
}
