// The baseline of bench_render: a bare program that loads the same pages one after another in
// one QWebEnginePage (in a view of the same size, headless), waits by the same rule (loaded,
// then neither network nor document changed for 1 s, at least 1.5 s after the load) and reads
// the links with one runJavaScript. Prints its time and its time beyond the waits after the load.
//   bench_render_bare PAGES
#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineView>
#include <atomic>
#include <cstdio>

#include "RenderBenchPages.h"

namespace {

// Stamps when the latest request started, not when it finished; the injected script's resource
// observer covers the finishing side.
class Watch : public QWebEngineUrlRequestInterceptor {
public:
    Watch() { clock.start(); }
    void interceptRequest(QWebEngineUrlRequestInfo&) override { last = clock.elapsed(); }
    QElapsedTimer clock;
    std::atomic<qint64> last{0};
};

// The observer script and both runJavaScript calls must share this world: window.__w lives in its
// global object and can't be seen from another.
constexpr quint32 kWorld = QWebEngineScript::ApplicationWorld;

}  // namespace

int main(int argc, char** argv) {
    const int pages = argc > 1 ? std::atoi(argv[1]) : 200;
    const veldorik::test::ScriptedServer server(veldorik::bench::renderBenchPages());
    // Platform and attribute are both read while QApplication is constructed, so they have to be
    // set first.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    int qtArgc = 1;
    QApplication app(qtArgc, argv);
    // Declared before the page because a page must be destroyed before its profile.
    QWebEngineProfile profile;
    Watch watch;
    profile.setUrlRequestInterceptor(&watch);
    QWebEngineScript observer;
    observer.setSourceCode(
        "(function(){if(window.__w)return;const w=window.__w={last:performance.now()};"
        "const t=()=>{w.last=performance.now()};new MutationObserver(t).observe(document,"
        "{subtree:true,childList:true,attributes:true,characterData:true});"
        "try{new PerformanceObserver(t).observe({type:'resource'})}catch(e){}})();");
    // Injected before the document is parsed, so changes made during parsing move the last-change
    // time too.
    observer.setInjectionPoint(QWebEngineScript::DocumentCreation);
    observer.setWorldId(kWorld);
    profile.scripts()->insert(observer);
    QWebEnginePage page(&profile);
    QWebEngineView view;
    view.resize(1366, 768);
    view.setPage(&page);
    view.show();

    int n = 0;
    long links = 0;
    double waits = 0;
    QElapsedTimer all, one;
    qint64 loadedAt = -1;
    // True while a runJavaScript answer is pending, so that the 100 ms ticks don't stack up
    // questions.
    bool asking = false;
    QTimer ticks;
    ticks.setInterval(100);
    // Starts page n, or prints and quits once all are read; the link-reading callback calls it
    // again, so pages never overlap.
    const auto next = [&] {
        if (n == pages) {
            const double total = static_cast<double>(all.elapsed());
            std::printf("render_bare %d %.0f %.0f %ld\n", pages, total, total - waits, links);
            app.quit();
            return;
        }
        loadedAt = -1;
        one.start();
        page.load(QUrl(
            QString::fromStdString("http://" + server.hostPort() + "/p" + std::to_string(n++))));
        ticks.start();
    };
    // The success flag is ignored: a failed load starts the wait as well.
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&](bool) { loadedAt = one.elapsed(); });
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (loadedAt < 0 || asking || one.elapsed() - loadedAt < 1500) return;
        asking = true;
        page.runJavaScript(
            "window.__w?performance.now()-window.__w.last:0", kWorld, [&](const QVariant& quiet) {
                asking = false;
                // The most recent activity decides: document quiet for 1300 ms but a request 700
                // ms ago gives 700, under 1000, so a later tick asks again.
                const double calm =
                    std::min({quiet.toDouble(), double(watch.clock.elapsed() - watch.last),
                              double(one.elapsed() - loadedAt)});
                if (calm < 1000 || !ticks.isActive()) return;
                ticks.stop();
                page.runJavaScript(
                    "JSON.stringify(Array.from(document.querySelectorAll("
                    "'a[href],area[href]')).map(a=>[a.href,a.textContent,a.rel]))",
                    kWorld, [&](const QVariant& read) {
                        // Counts JSON strings opening with http; a.href is already absolute, so
                        // relative links count and mailto ones don't.
                        links += static_cast<long>(read.toString().count(QStringLiteral("\"http")));
                        // Loaded at 400 ms and read at 2050 adds 1650 here, leaving 400 as the
                        // page's time beyond waits.
                        waits += static_cast<double>(one.elapsed() - loadedAt);
                        next();
                    });
            });
    });
    all.start();
    next();
    return app.exec();
}
