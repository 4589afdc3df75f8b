// The browser module: the author's page panel on Qt WebEngine.
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEngineView>

#include "BrowserPanel.h"
#include "VeldorikVersion.h"

namespace {

class WebBrowser final : public veldorik::BrowserPanel {
public:
    explicit WebBrowser(QWidget* parent) : m_view(new QWebEngineView(parent)) {}
    ~WebBrowser() override = default;  // the view belongs to its parent widget

    QWidget* widget() override { return m_view; }
    void navigate(const QUrl& url) override { m_view->setUrl(url); }
    void refresh() override { m_view->reload(); }
    QUrl url() const override { return m_view->url(); }
    QString title() const override { return m_view->title(); }

private:
    QWebEngineView* m_view;
};

}  // namespace

extern "C" Q_DECL_EXPORT veldorik::BrowserPanel* veldorik_create_browser_panel(QWidget* parent) {
    // The view draws through Qt Quick. Drawn as textures (the default), it would make Qt give the
    // main window texture composition the moment the view arrives, which Qt does by destroying the
    // window's native window and making a new one: the window the user already sees would vanish
    // and come back. Drawn in software, the view paints like any other widget, and the window
    // painted first is the one that stays. It must be chosen before the first view exists.
    static const bool software = [] {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        return true;
    }();
    (void)software;
    return new WebBrowser(parent);
}

extern "C" Q_DECL_EXPORT const char* veldorik_browser_module_version() {
    return veldorik::kVersion;
}
