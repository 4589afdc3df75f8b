#pragma once

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <QWebEngineUrlRequestInterceptor>
#include <atomic>
#include <memory>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace veldorik::renderer {

// Every request of the engine: its time kept (the network's last change), and what is neither
// http(s) nor ws(s) refused.
class RequestWatch : public QWebEngineUrlRequestInterceptor {
public:
    explicit RequestWatch(QObject* parent = nullptr);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;
    void restart();
    qint64 sinceLastMs() const;  // since the last request, or since the restart

private:
    QElapsedTimer m_clock;
    std::atomic<qint64> m_last{0};
};

// Renders the pages asked for, one at a time, each in a profile of its own that keeps nothing
// on disk and goes with the page: loaded, waited for by the rule (loaded, then neither the
// network nor the document changed for `quiet_ms`, and at least `settle_ms` after the load; at
// most `budget_ms` from the start), its links read; and, when asked, its picture taken.
class RenderSession : public QObject {
    Q_OBJECT
public:
    RenderSession();
    ~RenderSession() override;

    // A request's JSON ({"do": "hello" | "render" | "shoot", ...}); the answer goes out by
    // `answer`.
    void handle(const QJsonObject& request);

signals:
    void answer(const QJsonObject& reply);

private:
    void render(const QJsonObject& request);
    void shoot(const QJsonObject& request);
    void makeSpare();
    void freshPage();
    void tick();
    void collect(bool budgetReached);

    // The view goes first, then its page, then the page's profile.
    std::unique_ptr<QWebEngineProfile> m_profile;
    std::unique_ptr<QWebEnginePage> m_page;
    std::unique_ptr<QWebEngineView> m_view;
    RequestWatch* m_watch = nullptr;  // the current profile's
    // The next page's, made ahead while a page waits (none until then).
    std::unique_ptr<QWebEngineProfile> m_spareProfile;
    std::unique_ptr<QWebEnginePage> m_sparePage;
    RequestWatch* m_spareWatch = nullptr;
    QTimer m_ticks;
    QElapsedTimer m_started;
    qint64 m_loadedAt = -1;  // ms after the start; -1 before the load ended
    bool m_loadOk = false;
    bool m_asking = false;  // a script's answer is awaited
    bool m_busy = false;    // a render is under way
    QJsonArray m_hosts;     // whose links are walked
    int m_budgetMs = 15000, m_settleMs = 1500, m_quietMs = 1000;
};

}  // namespace veldorik::renderer
