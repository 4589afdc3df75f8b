/*
 * Requests drive one browser view. A render puts an unused profile and page into it, starts the
 * load and returns; a repeating tick then weighs the load's end, the last network request and the
 * last document change until the page is calm or its budget is spent, and the links are read by a
 * script. A shoot pictures the page the last accepted render left in the view. While either is
 * under way m_busy is set and further requests are turned away, since both share the view and the
 * page.
 */
#include "RenderSession.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEngineFullScreenRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineView>
#include <algorithm>
#include <utility>

#include "PageScripts.h"
#include "PageShot.h"

namespace veldorik::renderer {

namespace {

// The world the renderer's own scripts run in, apart from the page's.
constexpr quint32 kOwnWorld = QWebEngineScript::ApplicationWorld;
constexpr int kWidth = 1366;
constexpr int kTickMs = 100;

// A page that opens no window, shows no dialog and is granted nothing it asks for.
class QuietPage : public QWebEnginePage {
public:
    // These requests wait for a decision and no person is there to give one, so each is refused as
    // it comes.
    explicit QuietPage(QWebEngineProfile* profile) : QWebEnginePage(profile) {
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl& origin, Feature feature) {
                    setFeaturePermission(origin, feature, PermissionDeniedByUser);
                });
        connect(this, &QWebEnginePage::fullScreenRequested, this,
                [](QWebEngineFullScreenRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
                [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
        connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
                [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
    }

protected:
    QWebEnginePage* createWindow(WebWindowType) override { return nullptr; }
    void javaScriptAlert(const QUrl&, const QString&) override {}
    // The base class would open a dialog and wait for a person; here the page's script goes on at
    // once, as if Cancel had been pressed.
    bool javaScriptConfirm(const QUrl&, const QString&) override { return false; }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
        return false;
    }
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}
};

void quietSettings(QWebEngineSettings* s) {
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::DnsPrefetchEnabled, false);
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::AutoLoadIconsForPage, false);
    // Without this a failed load would be replaced by the engine's own error page, and that would
    // be read as if it were the site's.
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, true);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
}

QJsonObject failed(const QString& why) { return {{"error", why}}; }

}  // namespace

RequestWatch::RequestWatch(QObject* parent) : QWebEngineUrlRequestInterceptor(parent) {
    m_clock.start();
}

void RequestWatch::interceptRequest(QWebEngineUrlRequestInfo& info) {
    // The time is taken before the scheme is judged, so a blocked request also counts as network
    // activity and puts off the calm.
    m_last = m_clock.elapsed();
    const QString scheme = info.requestUrl().scheme();
    if (scheme != "http" && scheme != "https" && scheme != "ws" && scheme != "wss")
        info.block(true);
}

// The watch's clock starts when its spare profile is made. One made 8000 ms before its load would
// otherwise report 8000 ms of quiet before the first request.
void RequestWatch::restart() { m_last = m_clock.elapsed(); }

qint64 RequestWatch::sinceLastMs() const { return m_clock.elapsed() - m_last; }

RenderSession::RenderSession() {
    m_ticks.setInterval(kTickMs);
    connect(&m_ticks, &QTimer::timeout, this, &RenderSession::tick);
    m_view = std::make_unique<QWebEngineView>();
    m_view->resize(kWidth, 768);
    m_view->show();
}

RenderSession::~RenderSession() {
    // A profile must outlive its pages, so in both pairs the page is released first.
    m_view.reset();
    m_page.reset();
    m_profile.reset();
    m_sparePage.reset();
    m_spareProfile.reset();
}

void RenderSession::handle(const QJsonObject& request) {
    const QString what = request.value("do").toString();
    // This test comes before the request is looked at, so even a hello is answered "busy" during a
    // render or a shot.
    if (m_busy) {
        emit answer(failed("busy"));
    } else if (what == "hello") {
        emit answer({{"ready", true}});
    } else if (what == "render") {
        render(request);
    } else if (what == "shoot") {
        shoot(request);
    } else {
        emit answer(failed("unknown request"));
    }
}

// A profile and a page of their own for the next page, made ahead (while a page waits), never
// used before it: no cookie, storage or cache of one page reaches another.
void RenderSession::makeSpare() {
    auto profile = std::make_unique<QWebEngineProfile>();
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    // The profile owns the watch as its child; the plain pointer is good only as long as that
    // profile lives.
    m_spareWatch = new RequestWatch(profile.get());
    profile->setUrlRequestInterceptor(m_spareWatch);
    connect(profile.get(), &QWebEngineProfile::downloadRequested, profile.get(),
            [](QWebEngineDownloadRequest* download) { download->cancel(); });
    QWebEngineScript watch;
    watch.setName("veldorik-watch");
    watch.setSourceCode(watchScript());
    // Injected at document creation, the observers are in place before the page's content is
    // parsed, so early changes are recorded too.
    watch.setInjectionPoint(QWebEngineScript::DocumentCreation);
    watch.setWorldId(kOwnWorld);
    // Subframes get no watch of their own: what changes inside one delays the calm only through
    // the requests it makes.
    watch.setRunsOnSubFrames(false);
    profile->scripts()->insert(watch);
    auto page = std::make_unique<QuietPage>(profile.get());
    quietSettings(page->settings());
    // A spare page loads nothing until it becomes the current one, so this may write the session's
    // shared load state. A further load, such as a redirect by script, fires it again and starts
    // the settle wait anew.
    connect(page.get(), &QWebEnginePage::loadFinished, this, [this](bool ok) {
        m_loadedAt = m_started.elapsed();
        m_loadOk = ok;
    });
    m_sparePage = std::move(page);
    m_spareProfile = std::move(profile);
}

// The spare profile and page become the page's own (made now when there is none); the page
// before goes, then its profile.
void RenderSession::freshPage() {
    if (!m_sparePage) makeSpare();
    // A shot may have left the view thousands of pixels tall; the next page is laid out at the
    // usual height again.
    m_view->resize(kWidth, 768);
    // The view must take the new page before the next line destroys the old one it was showing.
    m_view->setPage(m_sparePage.get());
    m_page = std::move(m_sparePage);
    m_profile = std::move(m_spareProfile);
    m_watch = std::exchange(m_spareWatch, nullptr);
}

void RenderSession::render(const QJsonObject& request) {
    const QUrl url(request.value("url").toString(), QUrl::StrictMode);
    // A refused address returns before freshPage, so the page rendered earlier stays and can still
    // be shot.
    if (!url.isValid() || (url.scheme() != "http" && url.scheme() != "https")) {
        emit answer(failed("not an http(s) address"));
        return;
    }
    // A budget of 200 is raised to 1000, while settle and quiet times may go down to 0.
    m_budgetMs = std::max(1000, request.value("budget_ms").toInt(15000));
    m_settleMs = std::max(0, request.value("settle_ms").toInt(1500));
    m_quietMs = std::max(0, request.value("quiet_ms").toInt(1000));
    m_hosts = request.value("hosts").toArray();
    freshPage();
    // What a page that names no encoding is read in: what the live check read it in.
    if (const QString charset = request.value("charset").toString(); !charset.isEmpty())
        m_page->settings()->setDefaultTextEncoding(charset);
    m_busy = true;
    // The load state is reset after freshPage has destroyed the old page, so a late loadFinished
    // from that page cannot pass for the new one's.
    m_loadedAt = -1;
    m_loadOk = false;
    m_asking = false;
    m_started.start();
    m_watch->restart();
    m_page->load(url);
    m_ticks.start();
}

void RenderSession::tick() {
    const qint64 now = m_started.elapsed();
    // The budget is checked before the load's state, so a page that never finishes loading is
    // still read for the links it has by then.
    if (now >= m_budgetMs) return collect(true);
    // The next page's profile is made while this one waits, once its load is over.
    if (m_loadedAt >= 0 && !m_sparePage) makeSpare();
    // With a load ended at 2000 ms and a settle time of 1500, the first question is put no earlier
    // than 3500. While its answer is awaited, no second one is sent.
    if (m_loadedAt < 0 || m_asking || now - m_loadedAt < m_settleMs) return;
    m_asking = true;
    m_page->runJavaScript(quietScript(), kOwnWorld, [this](const QVariant& quiet) {
        m_asking = false;
        if (!m_busy) return;
        const qint64 since = m_started.elapsed() - m_loadedAt;
        // The least of the three decides: a document quiet for 1400 ms, a request 600 ms ago and a
        // load ended 2000 ms ago give 600, too little for a quiet time of 1000. A document without
        // the watch reads as 0 and so waits out its budget.
        const double calm =
            std::min({quiet.toDouble(), double(m_watch->sinceLastMs()), double(since)});
        if (calm >= m_quietMs) collect(false);
    });
}

void RenderSession::collect(bool budgetReached) {
    m_ticks.stop();
    // Measured before the links script is sent, so the script's own time is not counted.
    const qint64 waited = m_started.elapsed();
    const bool loaded = m_loadedAt >= 0 && m_loadOk;
    // A compact JSON array is also a JavaScript array literal with its strings escaped, so it can
    // stand in the script as it is.
    const QString hosts = QString::fromUtf8(QJsonDocument(m_hosts).toJson(QJsonDocument::Compact));
    m_page->runJavaScript(
        "var veldorikHosts = " + hosts + ";\n" + linksScript(), kOwnWorld,
        [=, this](const QVariant& read) {
            // Cleared before the answer goes out, so that a request made in response to it is not
            // turned away.
            m_busy = false;
            // If the script returns nothing that parses, the object is empty and the reply holds
            // only the fields added below.
            QJsonObject reply = QJsonDocument::fromJson(read.toString().toUtf8()).object();
            reply["loaded"] = loaded;
            reply["waited_ms"] = waited;
            reply["loaded_ms"] = m_loadedAt;
            reply["budget_reached"] = budgetReached;
            reply["url"] = m_page->url().toString(QUrl::FullyEncoded);
            // A failed or unfinished load that still gave links is a usable answer and carries no
            // error.
            if (!loaded && reply.value("links").toArray().isEmpty())
                reply["error"] = budgetReached ? "load not finished" : "load failed";
            emit answer(reply);
        });
}

void RenderSession::shoot(const QJsonObject& request) {
    if (!m_page) {
        emit answer(failed("no page"));
        return;
    }
    // Being busy keeps a render from replacing the page while takeShot's timer is still grabbing
    // it.
    m_busy = true;
    takeShot(*m_view, request, [this](const QJsonObject& reply) {
        m_busy = false;
        emit answer(reply);
    });
}

}  // namespace veldorik::renderer
