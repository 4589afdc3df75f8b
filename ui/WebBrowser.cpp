// The browser module: the author's page panel on Qt WebEngine.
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
    return new WebBrowser(parent);
}

extern "C" Q_DECL_EXPORT const char* veldorik_browser_module_version() {
    return veldorik::kVersion;
}
